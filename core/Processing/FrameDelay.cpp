#include "Processing/FrameDelay.hpp"

namespace movlark {

double frameDelay(const std::vector<TimestampedFrame>& frames, std::size_t index, double defaultDelay) {
    if (index >= frames.size()) return defaultDelay;
    if (index + 1 < frames.size()) return frames[index + 1].timestamp - frames[index].timestamp;
    if (index > 0) return frames[index].timestamp - frames[index - 1].timestamp;
    return defaultDelay;
}

} // namespace movlark
