/*
 * Turns pointer positions and keyboard targets into frame changes: both go through moveToFrame,
 * which clamps the target and returns a frame only when it differs from the current one.
 */
#include "Viewer/FrameScrubberModel.hpp"

#include <algorithm>

namespace movlark {

std::string FrameScrubberModel::valueDescription() const {
    return std::to_string(current_ + 1) + " / " + std::to_string(track_.frameCount);
}

double FrameScrubberModel::filledWidth() const {
    return std::max(0.0, track_.xForFrame(current_) - track_.trackRect().minX());
}

std::optional<int64_t> FrameScrubberModel::mouseDown(double x) {
    dragging_ = true;
    return moveTo(x);
}

std::optional<int64_t> FrameScrubberModel::mouseDragged(double x) {
    if (!dragging_) return std::nullopt;
    return moveTo(x);
}

std::optional<int64_t> FrameScrubberModel::moveTo(double x) { return moveToFrame(track_.frameForX(x)); }

std::optional<int64_t> FrameScrubberModel::moveToFrame(int64_t frame) {
    const int64_t f = std::clamp<int64_t>(frame, 0, track_.frameCount - 1);
    // A drag that stays nearest the same frame returns nothing, so the caller is not asked to
    // scrub again.
    if (f == current_) return std::nullopt;
    current_ = f;
    return f;
}

} // namespace movlark
