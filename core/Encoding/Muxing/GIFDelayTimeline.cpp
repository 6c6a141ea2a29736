#include "Encoding/Muxing/GIFDelayTimeline.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

namespace {

// Longer delays than this change nothing (a frame holds at most 65535 hundredths) and would only
// bring the running sum near where doubles lose hundredths.
constexpr double kLongestSeconds = 1e6;
constexpr int64_t kLongestHundredths = 65535;

} // namespace

uint16_t GIFDelayTimeline::next(double delaySeconds) {
    if (delaySeconds > 0 && std::isfinite(delaySeconds))
        elapsedSeconds_ += std::min(delaySeconds, kLongestSeconds);
    const auto end = static_cast<int64_t>(std::round(elapsedSeconds_ * 100.0)) - cutHundredths_;
    int64_t delay = std::max(end - writtenHundredths_, kShortest);
    if (delay > kLongestHundredths) {
        cutHundredths_ += delay - kLongestHundredths;
        delay = kLongestHundredths;
    }
    writtenHundredths_ += delay;
    return static_cast<uint16_t>(delay);
}

} // namespace movlark
