#include "Viewer/TrimBarModel.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

TrimBarModel::TrimBarModel(int64_t frameCount) : frameCount_(frameCount < 2 ? 1 : frameCount), out_(frameCount_ - 1) {}

Rect TrimBarModel::trackRect() const {
    return {kKnobWidth, (bounds_.height - kTrackHeight) / 2, std::max(0.0, bounds_.width - 2 * kKnobWidth),
            kTrackHeight};
}

Rect TrimBarModel::knobRect(double x) const { return {x - 5, (bounds_.height - 20) / 2, 10, 20}; }

double TrimBarModel::xForFrame(int64_t frame) const {
    Rect track = trackRect();
    if (frameCount_ < 2) return track.minX();
    return track.minX() + track.width * static_cast<double>(frame) / static_cast<double>(frameCount_ - 1);
}

int64_t TrimBarModel::frameForX(double x) const {
    Rect track = trackRect();
    if (frameCount_ < 2 || !(track.width > 0)) return 0;
    double f = std::round(static_cast<double>(frameCount_ - 1) * ((x - track.minX()) / track.width));
    if (!std::isfinite(f)) return 0;
    return static_cast<int64_t>(std::clamp(f, 0.0, static_cast<double>(frameCount_ - 1)));
}

TrimBarModel::Change TrimBarModel::mouseDown(double x) {
    double toIn = std::fabs(x - xForFrame(in_));
    double toOut = std::fabs(x - xForFrame(out_));
    dragging_ = toOut >= toIn ? Knob::inKnob : Knob::outKnob;
    return *updateDrag(x);
}

std::optional<TrimBarModel::Change> TrimBarModel::mouseDragged(double x) { return updateDrag(x); }

std::optional<TrimBarModel::Change> TrimBarModel::updateDrag(double x) {
    int64_t f = frameForX(x);
    if (dragging_ == Knob::none) return std::nullopt;
    bool movedIn = dragging_ == Knob::inKnob;
    if (movedIn) {
        in_ = std::min(f, out_);
    } else {
        out_ = std::max(f, in_);
    }
    valueDescription_ = std::to_string(in_ + 1) + " to " + std::to_string(out_ + 1);
    return Change{in_, out_, movedIn};
}

} // namespace movlark
