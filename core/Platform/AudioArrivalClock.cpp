/*
 * Turns each block's arrival time into a frame position on the steady clock. place() works out the
 * stream start the block implies, may move the held start when the two differ by more than the
 * tolerance, then trims what earlier blocks cover. Both methods advance delivered_, so calls must
 * follow stream order.
 */
#include "Platform/AudioArrivalClock.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

AudioArrivalClock::AudioArrivalClock(int sampleRate)
    : sampleRate_(sampleRate), toleranceFrames_(int64_t{sampleRate} * 30 / 1000) {}

AudioArrivalClock::Placement AudioArrivalClock::place(double arrivalSeconds, int64_t frames) {
    const int64_t arrival = std::llround(arrivalSeconds * sampleRate_);
    // The start that would have this block's last frame captured just as it arrived.
    const int64_t latest = arrival - (delivered_ + frames);
    if (!placed_) {
        startFrame_ = latest;
        placed_ = true;
    } else if (latest < startFrame_ - toleranceFrames_) {
        startFrame_ = latest;
        lateSince_.reset();
    } else if (latest > startFrame_ + toleranceFrames_) {
        if (!lateSince_) {
            lateSince_ = arrivalSeconds;
            lateStart_ = latest;
        }
        lateStart_ = std::min(lateStart_, latest);
        if (arrivalSeconds - *lateSince_ >= resumeSeconds_) {
            startFrame_ = lateStart_;
            lateSince_.reset();
        }
    } else {
        lateSince_.reset();
    }
    const int64_t first = startFrame_ + delivered_;
    delivered_ += frames;
    // With coverage up to 1000, a 480-frame block at 900 loses 100 frames and one at 400 loses all
    // 480.
    const int64_t dropped = coveredUntil_ ? std::clamp<int64_t>(*coveredUntil_ - first, 0, frames) : 0;
    coveredUntil_ = std::max(coveredUntil_.value_or(first + frames), first + frames);
    return {first + dropped, dropped};
}

void AudioArrivalClock::skip(int64_t frames) {
    if (placed_) delivered_ += frames;
}

} // namespace movlark
