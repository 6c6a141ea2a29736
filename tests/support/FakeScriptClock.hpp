#pragma once

#include "Foundation/CurrentTask.hpp"
#include "Scripting/ScriptPlatform.hpp"

#include <functional>
#include <mutex>
#include <vector>

namespace movlark::test {

// A clock that stands still until something sleeps on it: each sleep records its length and
// advances the time by it at once, then calls `onSleep` (to let time-driven things happen, such
// as an interrupt or new frames). Sleeping while the current task is cancelled throws
// CancellationError, as the real clock does. Thread-safe.
class FakeScriptClock : public ScriptPlatform::Clock {
public:
    explicit FakeScriptClock(double start = 0) : now_(start) {}

    double now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleep(double seconds) override {
        CurrentTask::checkCancelled();
        std::function<void(double)> hook;
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(seconds);
            if (seconds > 0) now_ += seconds;
            hook = onSleep;
        }
        if (hook) hook(seconds);
    }

    // Moves the time on without a sleep (time spent working).
    void advance(double seconds) {
        std::lock_guard lock(mutex_);
        now_ += seconds;
    }
    std::vector<double> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    double totalSlept() const {
        std::lock_guard lock(mutex_);
        double total = 0;
        for (double s : sleeps_)
            total += s > 0 ? s : 0;
        return total;
    }
    void clearSleeps() {
        std::lock_guard lock(mutex_);
        sleeps_.clear();
    }

    // Called after each sleep with its length (set before the engine runs).
    std::function<void(double seconds)> onSleep;

private:
    mutable std::mutex mutex_;
    double now_;
    std::vector<double> sleeps_;
};

} // namespace movlark::test
