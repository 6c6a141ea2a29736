/*
 * Runs posted jobs on a fixed set of threads sharing one mutex-guarded deque: post() appends and
 * wakes a worker, and each worker loops in run(), taking the front job and calling it outside the
 * lock.
 */
#include "Viewer/BackgroundQueue.hpp"

namespace movlark {

BackgroundQueue::BackgroundQueue(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this](std::stop_token stop) { run(stop); });
}

BackgroundQueue::~BackgroundQueue() {
    for (auto& thread : threads_) thread.request_stop();
    wake_.notify_all();
    // Destroying a jthread joins it, so this blocks until the workers have left run().
    threads_.clear();
}

void BackgroundQueue::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

BackgroundQueue& BackgroundQueue::shared() {
    static BackgroundQueue queue;
    return queue;
}

void BackgroundQueue::run(std::stop_token stop) {
    while (true) {
        // Declared inside the loop, so a finished job and its captures are destroyed before the
        // worker waits again.
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        try {
            job();
        } catch (...) {
        }
    }
}

} // namespace movlark
