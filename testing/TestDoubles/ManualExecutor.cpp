/*
 * Keeps two stores behind one mutex: a queue of ready work and a list of timers with due times on
 * a virtual clock. runPending() drains the queue; advance() steps the clock from timer to timer
 * and drains the queue after each. Tasks run with the mutex released, so a task may post more work
 * or read the clock without deadlock.
 */
#include "TestDoubles/ManualExecutor.hpp"

#include <algorithm>

namespace movlark {

void ManualExecutor::post(Task task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
}

ScheduledTask ManualExecutor::postAfter(double delaySeconds, Task task) {
    auto [handle, guarded] = ScheduledTask::make(std::move(task));
    std::lock_guard lock(mutex_);
    // A negative delay counts as zero, so no timer is due before the current virtual time.
    timers_.push_back(Timer{now_ + std::max(0.0, delaySeconds), sequence_++, std::move(guarded)});
    return handle;
}

std::size_t ManualExecutor::runPending() {
    std::size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return ran;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
        ++ran;
    }
}

std::size_t ManualExecutor::advance(double seconds) {
    std::size_t ran = runPending();
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + std::max(0.0, seconds);
    }
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
                return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
            });
            // The target stays fixed while timers run: a task that re-arms itself every second
            // runs at 1, 2 and 3 in advance(3).
            if (next == timers_.end() || next->due > target) {
                now_ = target;
                break;
            }
            now_ = next->due;
            task = std::move(next->task);
            timers_.erase(next);
        }
        task();
        ++ran;
        ran += runPending();
    }
    return ran;
}

std::size_t ManualExecutor::pendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::size_t ManualExecutor::scheduledCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

double ManualExecutor::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

} // namespace movlark
