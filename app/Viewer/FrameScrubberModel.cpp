#include "Viewer/FrameScrubberModel.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

std::string FrameScrubberModel::valueDescription() const {
    return std::to_string(current_ + 1) + " / " + std::to_string(frameCount_);
}

Rect FrameScrubberModel::trackRect() const {
    return {10, (bounds_.height - 6) / 2, std::max(0.0, bounds_.width - 20), 6};
}

double FrameScrubberModel::xForFrame(int64_t frame) const {
    Rect track = trackRect();
    if (frameCount_ < 2) return track.minX();
    return track.minX() + track.width * static_cast<double>(frame) / static_cast<double>(frameCount_ - 1);
}

int64_t FrameScrubberModel::frameForX(double x) const {
    Rect track = trackRect();
    if (frameCount_ < 2 || !(track.width > 0)) return 0;
    double f = std::round(static_cast<double>(frameCount_ - 1) * ((x - track.minX()) / track.width));
    if (!std::isfinite(f)) return 0;
    return static_cast<int64_t>(std::clamp(f, 0.0, static_cast<double>(frameCount_ - 1)));
}

double FrameScrubberModel::filledWidth() const { return std::max(0.0, xForFrame(current_) - trackRect().minX()); }

std::optional<int64_t> FrameScrubberModel::mouseDown(double x) {
    dragging_ = true;
    return moveTo(x);
}

std::optional<int64_t> FrameScrubberModel::mouseDragged(double x) {
    if (!dragging_) return std::nullopt;
    return moveTo(x);
}

std::optional<int64_t> FrameScrubberModel::moveTo(double x) {
    int64_t f = frameForX(x);
    if (f == current_) return std::nullopt;
    current_ = f;
    return f;
}

} // namespace movlark
