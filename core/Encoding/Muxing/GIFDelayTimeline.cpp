#include "Encoding/Muxing/GIFDelayTimeline.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

namespace {

// Longer delays than this change nothing (a frame holds at most 65535 hundredths) and would only
// bring the running sum near where doubles lose hundredths.
constexpr double kLongestSeconds = 1e6;
constexpr int64_t kLongestHundredths = 65535;

// What a frame written from `start` until `end` is given: at least the shortest delay viewers
// honour, at most what 16 bits hold.
uint16_t given(int64_t start, int64_t end) {
    return static_cast<uint16_t>(
        std::clamp(end - start, GIFDelayTimeline::kShortest, kLongestHundredths));
}

} // namespace

int64_t GIFDelayTimeline::endHundredths() const {
    return static_cast<int64_t>(std::round(elapsedSeconds_ * 100.0)) - cutHundredths_;
}

GIFDelayTimeline::Placement GIFDelayTimeline::next(double delaySeconds) {
    const int64_t ownStart = endHundredths();
    if (delaySeconds > 0 && std::isfinite(delaySeconds))
        elapsedSeconds_ += std::min(delaySeconds, kLongestSeconds);

    Placement placement;
    int64_t start = ownStart;
    if (lastStart_) {
        start = std::max(ownStart, *lastStart_ + kShortest);
        // Its whole time is taken by the frame before it, which shows on instead.
        if (start >= endHundredths()) return placement;
        int64_t previous = start - *lastStart_;
        if (previous > kLongestHundredths) {
            cutHundredths_ += previous - kLongestHundredths;
            start -= previous - kLongestHundredths;
            previous = kLongestHundredths;
        }
        if (previous != lastGiven_) placement.previousDelay = static_cast<uint16_t>(previous);
    }
    placement.written = true;
    placement.delay = given(start, endHundredths());
    lastStart_ = start;
    lastGiven_ = placement.delay;
    return placement;
}

std::optional<uint16_t> GIFDelayTimeline::finish() const {
    if (!lastStart_) return std::nullopt;
    const uint16_t last = given(*lastStart_, endHundredths());
    if (last == lastGiven_) return std::nullopt;
    return last;
}

} // namespace movlark
