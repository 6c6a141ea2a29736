/*
 * Keeps one list entry per job thread, with a flag the thread sets under mutex_ as its last step.
 * start() uses the flags to pick out ended threads and join them; cancelAndJoin() takes the whole
 * list and waits for it.
 */
#include "Concurrency/TaskGroup.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/Log.hpp"

#include <exception>
#include <string>

namespace movlark {

void TaskGroup::joinFinishedLocked(std::list<Worker>& finished) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (*it->finished) {
            auto next = std::next(it);
            // splice moves the node without touching the thread, but `it` then belongs to the
            // other list, hence the saved `next`.
            finished.splice(finished.end(), workers_, it);
            it = next;
        } else {
            ++it;
        }
    }
}

void TaskGroup::start(std::function<void()> job) {
    std::list<Worker> finished; // joined outside the lock, once the list is cut loose
    std::lock_guard lock(mutex_);
    if (closed_) return;
    joinFinishedLocked(finished);
    auto done = std::make_shared<bool>(false);
    Worker& worker = workers_.emplace_back(Worker{{}, done});
    worker.thread = std::jthread([this, job = std::move(job), done](std::stop_token token) {
        {
            CurrentTask::Scope scope(token);
            try {
                job();
            } catch (const CancellationError&) {
            } catch (const std::exception& error) {
                log::error(std::string("Movlark: a background job failed: ") + error.what());
            } catch (...) {
                log::error("Movlark: a background job failed");
            }
        }
        std::lock_guard finishing(mutex_);
        *done = true;
    });
}

void TaskGroup::cancelAndJoin() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Joining happens on this local list with mutex_ released, because each ending job needs
        // mutex_ to set its flag and would otherwise deadlock.
        workers.swap(workers_);
    }
    // All are asked before any is joined, so the jobs wind down in parallel.
    for (Worker& worker : workers)
        worker.thread.request_stop();
    for (Worker& worker : workers)
        if (worker.thread.joinable()) worker.thread.join();
}

} // namespace movlark
