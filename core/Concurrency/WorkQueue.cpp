#include "Concurrency/WorkQueue.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/Log.hpp"

#include <exception>
#include <utility>

namespace movlark {

WorkQueue::WorkQueue(unsigned threads, std::string name) : name_(std::move(name)) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this](std::stop_token stop) { run(stop); });
}

WorkQueue::~WorkQueue() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        dropped.swap(jobs_);
    }
    for (auto& thread : threads_)
        thread.request_stop();
    wake_.notify_all();
    threads_.clear();
    // `dropped` goes here, on the destroying thread, after every worker has ended.
}

void WorkQueue::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkQueue::post(std::function<void()> job) {
    post(Job([job = std::move(job)](std::stop_token) { job(); }));
}

void WorkQueue::run(std::stop_token stop) {
    CurrentTask::Scope task(stop);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The jobs report their own failures to their callers; one that escapes is a fault to
        // log, never a reason to take the process down.
        try {
            job(stop);
        } catch (const CancellationError&) {
        } catch (const std::exception& error) {
            log::error("Movlark: a job on the " + name_ + " failed: " + error.what());
        } catch (...) {
            log::error("Movlark: a job on the " + name_ + " failed.");
        }
    }
}

} // namespace movlark
