/*
 * Converts steady uptime into recording time by subtracting the origin and the paused spans.
 * begin() sets the origin, pause() and resume() open and close entries in pauses_, and
 * elapsedAtLocked() does the sum for both public readers. The origin and the pauses are read and
 * changed only under lock_.
 */
#include "Recording/RecordingClock.hpp"

#include "Platform/X11CaptureStream.hpp"

#include <cmath>

namespace movlark {

RecordingClock::RecordingClock(TimeSource now)
    : now_(now ? std::move(now) : TimeSource(&X11CaptureStream::uptimeSeconds)) {}

double RecordingClock::now() const {
    return now_();
}

void RecordingClock::begin() {
    // Read before taking the lock, so a supplied time source never runs while lock_ is held.
    const double t = now();
    std::lock_guard lock(lock_);
    origin_ = t;
    pauses_.clear();
}

void RecordingClock::pause() {
    const double t = now();
    std::lock_guard lock(lock_);
    if (!origin_) return;
    if (!pauses_.empty() && !pauses_.back().end)
        pauses_.back().start = t; // a second pause moves the start to the later moment
    else
        pauses_.push_back({t, std::nullopt});
}

void RecordingClock::resume() {
    const double t = now();
    std::lock_guard lock(lock_);
    // The reading was taken outside the lock and may precede the stored start; the max keeps the
    // pause from having a negative length.
    if (!pauses_.empty() && !pauses_.back().end) pauses_.back().end = std::max(t, pauses_.back().start);
}

void RecordingClock::reset() {
    std::lock_guard lock(lock_);
    origin_.reset();
    pauses_.clear();
}

bool RecordingClock::isRunning() const {
    std::lock_guard lock(lock_);
    return origin_.has_value();
}

bool RecordingClock::isPaused() const {
    std::lock_guard lock(lock_);
    return !pauses_.empty() && !pauses_.back().end;
}

double RecordingClock::elapsed() const {
    const double t = now();
    std::lock_guard lock(lock_);
    return elapsedAtLocked(t);
}

double RecordingClock::elapsedAt(double uptime) const {
    std::lock_guard lock(lock_);
    return elapsedAtLocked(uptime);
}

double RecordingClock::elapsedAtLocked(double uptime) const {
    if (!origin_) return 0;
    double paused = 0;
    for (const Pause& pause : pauses_) {
        if (pause.start >= uptime) break;
        // A pause still running, or one that ended after `uptime`, counts up to `uptime`.
        const double end = pause.end ? std::min(*pause.end, uptime) : uptime;
        paused += end - pause.start;
    }
    // With origin 100 and a pause from 110 to 115, uptime 120 gives 15, and uptime 112 gives 10,
    // the pause's start.
    const double result = uptime - *origin_ - paused;
    if (std::isnan(result) || result < 0) return 0;
    return result;
}

} // namespace movlark
