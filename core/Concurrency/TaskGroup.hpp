#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace movlark {

// Background jobs that belong to one owner (a window, the application delegate) and never
// outlive it. Each job runs on a thread of its own under a CurrentTask token of its own, so a
// blocking call inside it (a process run, an HTTP request, a poll) can see that it should stop.
// cancelAndJoin() — and the destructor — ask every job still running to stop and wait for all of
// them: a job must therefore give up promptly once cancelled. Threads of finished jobs are joined
// as new jobs start. Any thread may start jobs; cancelAndJoin() must not be called from a job.
class TaskGroup {
public:
    TaskGroup() = default;
    ~TaskGroup() { cancelAndJoin(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Runs `job` on a new thread. An exception it throws ends the job and is dropped. After
    // cancelAndJoin() the group takes no more jobs: `job` is dropped unrun.
    void start(std::function<void()> job);

    // Asks every running job to stop, waits for them all, and refuses jobs from then on.
    void cancelAndJoin();

private:
    struct Worker {
        std::jthread thread;
        std::shared_ptr<bool> finished; // guarded by mutex_
    };
    void joinFinishedLocked(std::list<Worker>& finished);

    std::mutex mutex_;
    std::list<Worker> workers_;
    bool closed_ = false;
};

} // namespace movlark
