#pragma once

#include "Encoding/StoredFrames.hpp"
#include "Types/FrameList.hpp"
#include "Types/ProcessedFrame.hpp"
#include "Types/TimestampedFrame.hpp"

#include <vector>

namespace movlark {

// A whole frame rate for frames that carry none. Every result lies in minimumFPS...maximumFPS: a
// measured rate is rounded half away from zero and clamped (below 1 gives 1, not the fallback);
// when nothing can be measured the result is `fallback` clamped to at most 120, or 1 when
// `fallback` is not positive. Callers pass 30 as the fallback.
struct FrameRateEstimator {
    static constexpr int minimumFPS = 1;
    static constexpr int maximumFPS = 120;

    // Frame count over the sum of the delays.
    static int nominalFPS(const std::vector<ProcessedFrame>& frames, int fallback);
    // The same from a list's delays (no picture is read).
    static int nominalFPS(const FrameList& frames, int fallback);
    // Intervals over the span from the first to the last timestamp (the frames between are not read).
    static int nominalFPS(const std::vector<TimestampedFrame>& frames, int fallback);
    static int nominalFPS(const std::vector<StoredFrameTime>& frames, int fallback);
    // One over the median delay: the rate of the frames that move, ignoring long pauses.
    static int activeFrameFPS(const std::vector<ProcessedFrame>& frames, int fallback);
};

} // namespace movlark
