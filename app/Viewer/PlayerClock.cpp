/*
 * Turns timestamps into frame indices: the constructor stores the running end time of each frame,
 * and tick() adds the scaled time since the previous tick and searches those ends. A returned
 * index is the frame to show; none means there is nothing new to show. Stepping pauses playback,
 * while seeking leaves it running.
 */
#include "Viewer/PlayerClock.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

PlayerClock::PlayerClock(std::vector<double> delays) {
    ends_.reserve(delays.size());
    double sum = 0;
    for (double delay : delays) {
        // A negative or NaN delay would make the running sums non-monotonic and the search wrong.
        sum += (std::isfinite(delay) && delay > 0) ? delay : 0;
        ends_.push_back(sum);
    }
}

bool PlayerClock::start() {
    if (!isAnimated() || running_) return running_;
    running_ = true;
    playing_ = true;
    // Forgets the old timestamp so that time spent paused is not counted; the first tick after a
    // start only sets the baseline.
    lastTimestamp_.reset();
    return true;
}

void PlayerClock::stop() {
    running_ = false;
    playing_ = false;
}

void PlayerClock::togglePlayPause() {
    if (playing_) {
        stop();
    } else if (!start()) {
        playing_ = false;
    }
}

std::optional<std::size_t> PlayerClock::tick(double timestamp) {
    if (!playing_ || !running_) return std::nullopt;
    if (!lastTimestamp_) {
        lastTimestamp_ = timestamp;
        return std::nullopt;
    }
    double delta = (timestamp - *lastTimestamp_) * speedFactor(speed_);
    lastTimestamp_ = timestamp;
    elapsed_ += delta;
    const double total = totalDuration();
    if (!(total > 0)) {
        // Nothing to advance through: stay on the first frame rather than divide by zero.
        elapsed_ = 0;
        if (current_ == 0) return std::nullopt;
        current_ = 0;
        return current_;
    }
    // The first frame whose end lies strictly beyond the time: a time on a boundary shows the next.
    auto it = std::upper_bound(ends_.begin(), ends_.end(), elapsed_);
    // With delays 1 and 2 the ends are 1 and 3: an elapsed time of 1 gives index 1, and 3 finds no
    // end and wraps.
    if (it != ends_.end()) {
        auto index = static_cast<std::size_t>(it - ends_.begin());
        if (index == current_) return std::nullopt;
        current_ = index;
        return current_;
    }
    // Carries the overshoot into the next loop: 3.5 of a total of 3 leaves 0.5.
    elapsed_ = std::fmod(elapsed_, total);
    current_ = 0;
    return current_;
}

std::optional<std::size_t> PlayerClock::stepForward() {
    if (ends_.empty()) return std::nullopt;
    if (playing_) stop();
    current_ = (current_ + 1) % ends_.size();
    return current_;
}

std::optional<std::size_t> PlayerClock::stepBackward() {
    if (ends_.empty()) return std::nullopt;
    if (playing_) stop();
    // The size is added before subtracting because the index is unsigned: from frame 0 of 4, (0 +
    // 4 − 1) % 4 gives 3.
    current_ = (current_ + ends_.size() - 1) % ends_.size();
    return current_;
}

std::optional<std::size_t> PlayerClock::seek(long long index) {
    if (index < 0 || static_cast<std::size_t>(index) >= ends_.size()) return std::nullopt;
    current_ = static_cast<std::size_t>(index);
    // Moves the time as well, so the next tick continues from this frame's start.
    elapsed_ = startTime(current_);
    return current_;
}

bool PlayerClock::speedUp() {
    if (speed_ == PlaybackSpeed::quadruple) return false;
    speed_ = nextSpeed(speed_);
    return true;
}

bool PlayerClock::speedDown() {
    if (speed_ == PlaybackSpeed::quarter) return false;
    speed_ = static_cast<PlaybackSpeed>(static_cast<int>(speed_) - 1);
    return true;
}

} // namespace movlark
