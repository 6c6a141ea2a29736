#pragma once

#include "Driving/InputClock.hpp"

#include <mutex>

namespace movlark {

// A clock that only moves when someone sleeps on it (or advances it): sleeping until a deadline
// sets the time to that deadline at once, so a paced schedule runs instantly and exactly.
class FakeInputClock : public InputClock {
public:
    TimePoint now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleepUntil(TimePoint deadline) override {
        std::lock_guard lock(mutex_);
        if (deadline > now_) now_ = deadline;
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    // Where the clock started (an arbitrary instant well after the clock's epoch).
    static TimePoint origin() { return TimePoint{} + std::chrono::hours(1); }

private:
    std::mutex mutex_;
    TimePoint now_ = origin();
};

} // namespace movlark
