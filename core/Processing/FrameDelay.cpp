/*
 * Derives display delays from timestamps, with fallbacks where no next frame exists.
 */
#include "Processing/FrameDelay.hpp"

namespace movlark {

// Timestamps 0, 0.1 and 0.3 give 0.1, 0.2 and, without a stored duration, 0.2 again for the last.
double frameDelay(const std::vector<TimestampedFrame>& frames, std::size_t index, double defaultDelay) {
    if (index >= frames.size()) return defaultDelay;
    if (index + 1 < frames.size()) return frames[index + 1].timestamp - frames[index].timestamp;
    if (frames[index].duration) return *frames[index].duration;
    if (index > 0) return frames[index].timestamp - frames[index - 1].timestamp;
    return defaultDelay;
}

// Returns nothing unless there is exactly one frame.
std::vector<PlannedFrame> fewFramesOutput(const std::vector<TimestampedFrame>& frames, double defaultDelay) {
    std::vector<PlannedFrame> out;
    if (frames.size() == 1)
        out.push_back({0, frames[0].duration.value_or(defaultDelay), frames[0].sourceTimestamp, {}});
    return out;
}

} // namespace movlark
