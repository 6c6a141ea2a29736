#pragma once

#include "MCP/BackgroundTask.hpp"
#include "Foundation/UniqueFd.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace movlark {

// Runs the auto-stops of timed recordings: each task runs its work once, a given number of
// seconds after it was armed, unless it was cancelled first. One thread serves every task; it
// sleeps on a CLOCK_BOOTTIME timer (the wait counts through a suspend of the machine) set to the
// earliest deadline, and an eventfd wakes it when a task is armed or the scheduler shuts down.
//
// The work runs on that thread, one task at a time, so a long stop delays the next one; its
// exceptions are swallowed (an auto-stop has nobody to report to). cancel() only marks the task:
// it never blocks, so the work itself may cancel its own task. The owner calls shutdown() (or
// destroys the scheduler) before anything the work uses goes away: it drops the pending tasks
// and joins the thread, waiting for a work already running.
class AutoStopScheduler {
public:
    class Task : public BackgroundTask {
    public:
        explicit Task(std::function<void()> work) : work_(std::move(work)) {}
        void cancel() override { cancelled_.store(true); }
        bool isCancelled() const { return cancelled_.load(); }

    private:
        friend class AutoStopScheduler;
        std::function<void()> work_;
        std::atomic<bool> cancelled_{false};
        std::atomic<bool> armed_{false};
    };

    // Starts the thread. Throws std::system_error when the timer or the eventfd cannot be made.
    AutoStopScheduler();
    ~AutoStopScheduler();
    AutoStopScheduler(const AutoStopScheduler&) = delete;
    AutoStopScheduler& operator=(const AutoStopScheduler&) = delete;

    // A task for `work`, not yet counting down: the caller can store the handle where the work
    // will look for it before the work can possibly run.
    std::shared_ptr<Task> makeTask(std::function<void()> work);

    // Starts the countdown: the work runs `seconds` from now (at once for zero, negative or NaN;
    // beyond a century counts as a century). A task is armed once; arming it again, or after
    // shutdown(), does nothing.
    void arm(const std::shared_ptr<Task>& task, double seconds);

    // Drops every pending task and joins the thread. Idempotent; safe from any thread except the
    // scheduler's own.
    void shutdown();

    // Tasks armed and neither run nor dropped yet (cancelled ones included until their time).
    std::size_t pendingCount() const;

private:
    struct Entry {
        int64_t deadline;  // CLOCK_BOOTTIME nanoseconds
        uint64_t sequence; // keeps tasks with one deadline in arming order
        std::shared_ptr<Task> task;
    };

    void run();
    void wake();
    // Sets the timer to the earliest deadline, or disarms it; lock held.
    void rearmTimerLocked();

    UniqueFd timer_;
    UniqueFd wakeEvent_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_; // a min-heap on (deadline, sequence)
    uint64_t nextSequence_ = 0;
    bool stopping_ = false;
    std::mutex shutdownMutex_;
    std::thread thread_;
};

} // namespace movlark
