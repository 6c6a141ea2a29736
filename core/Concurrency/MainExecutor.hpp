#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace movlark {

// A handle on work scheduled with MainExecutor::postAfter. cancel() before the work has started
// means it never runs; called on the main thread it is exact (the work runs there too). Copies
// share one state; an empty handle cancels nothing.
class ScheduledTask {
public:
    ScheduledTask() = default;
    explicit ScheduledTask(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}

    void cancel() {
        if (cancelled_) cancelled_->store(true);
    }
    bool isCancelled() const { return cancelled_ && cancelled_->load(); }

    // Wraps `task` so that it does nothing once the handle has been cancelled. For executors.
    static std::pair<ScheduledTask, std::function<void()>> make(std::function<void()> task) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        return {ScheduledTask(flag), [flag, task = std::move(task)] {
                    if (!flag->load()) task();
                }};
    }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The application's main thread as a queue of work: models that are not tied to a toolkit take
// one of these, so the application runs them on its GUI thread (QtMainExecutor) and tests run
// them step by step (ManualExecutor). Work runs one item at a time, in the order it was posted,
// never inside the call that posted it. Both calls may be made from any thread.
class MainExecutor {
public:
    using Task = std::function<void()>;

    virtual ~MainExecutor() = default;

    virtual void post(Task task) = 0;
    // Runs `task` on the main thread once `delaySeconds` (≥ 0) have passed.
    virtual ScheduledTask postAfter(double delaySeconds, Task task) = 0;
};

} // namespace movlark
