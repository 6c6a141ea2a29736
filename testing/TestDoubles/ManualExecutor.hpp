#pragma once

#include "Concurrency/MainExecutor.hpp"

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace movlark {

// A MainExecutor that runs nothing until the test says so, on a virtual clock that moves only
// when advanced. post() and postAfter() may come from any thread; runPending() and advance() run
// the work on the calling (test) thread.
class ManualExecutor : public MainExecutor {
public:
    void post(Task task) override;
    ScheduledTask postAfter(double delaySeconds, Task task) override;

    // Runs posted work, including work it posts in turn, until none is left; returns how much ran.
    std::size_t runPending();
    // Moves the clock forward, running each delayed task when its time comes (in time order, ties
    // in posting order) and the work it posts at that same time. Returns how many tasks ran.
    std::size_t advance(double seconds);

    // Tasks posted and not yet run (delayed ones not counted).
    std::size_t pendingCount() const;
    // Delayed tasks not yet run or dropped, cancelled ones included until their time.
    std::size_t scheduledCount() const;
    double now() const;

private:
    struct Timer {
        double due;
        std::size_t sequence;
        Task task;
    };

    mutable std::mutex mutex_;
    std::deque<Task> queue_;
    std::vector<Timer> timers_;
    double now_ = 0;
    std::size_t sequence_ = 0;
};

} // namespace movlark
