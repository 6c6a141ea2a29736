#include "Concurrency/FixedWorkerPool.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/ProcessorCount.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

namespace movlark {

struct FixedWorkerPool::Loop {
    std::size_t iterations = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::stop_token stop; // the caller's current task, seen by every iteration
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable finishedCondition;
    std::size_t finished = 0; // iterations done or skipped, under `mutex`
    std::exception_ptr error; // the first failure, under `mutex`
};

FixedWorkerPool::FixedWorkerPool(unsigned threadCount) {
    threads_.reserve(threadCount);
    for (unsigned i = 0; i < threadCount; ++i)
        threads_.emplace_back([this](std::stop_token stop) { workerMain(stop); });
}

FixedWorkerPool::~FixedWorkerPool() {
    for (auto& thread : threads_)
        thread.request_stop();
    wake_.notify_all();
    threads_.clear(); // joins
}

FixedWorkerPool& FixedWorkerPool::shared() {
    static FixedWorkerPool pool(usableProcessorCount() - 1);
    return pool;
}

void FixedWorkerPool::runIterations(Loop& loop) {
    for (;;) {
        const std::size_t i = loop.next.fetch_add(1);
        if (i >= loop.iterations) return;
        std::exception_ptr error;
        if (!loop.failed.load()) {
            try {
                // A body runs as part of the caller's task, wherever it runs, so a cancelled
                // caller stops the loop: the remaining iterations are skipped and the caller
                // gets the CancellationError.
                CurrentTask::Scope task(loop.stop);
                CurrentTask::checkCancelled();
                (*loop.body)(i);
            } catch (...) {
                error = std::current_exception();
                loop.failed.store(true);
            }
        }
        std::lock_guard lock(loop.mutex);
        if (error && !loop.error) loop.error = error;
        if (++loop.finished == loop.iterations) loop.finishedCondition.notify_all();
    }
}

void FixedWorkerPool::workerMain(std::stop_token stop) {
    for (;;) {
        std::shared_ptr<Loop> loop;
        {
            std::unique_lock lock(mutex_);
            // Drop loops whose iterations are all taken; pick the oldest with work left.
            while (!loops_.empty() && loops_.front()->next.load() >= loops_.front()->iterations)
                loops_.pop_front();
            if (loops_.empty()) {
                if (!wake_.wait(lock, stop, [this] { return !loops_.empty(); })) return;
                continue;
            }
            loop = loops_.front();
        }
        runIterations(*loop);
    }
}

void FixedWorkerPool::concurrentPerform(std::size_t iterations,
                                        const std::function<void(std::size_t)>& body) {
    if (iterations == 0) return;
    auto loop = std::make_shared<Loop>();
    loop->iterations = iterations;
    loop->body = &body;
    loop->stop = CurrentTask::token();
    if (iterations > 1 && !threads_.empty()) {
        {
            std::lock_guard lock(mutex_);
            loops_.push_back(loop);
        }
        wake_.notify_all();
    }
    runIterations(*loop);
    std::unique_lock lock(loop->mutex);
    loop->finishedCondition.wait(lock, [&] { return loop->finished == loop->iterations; });
    if (loop->error) std::rethrow_exception(loop->error);
}

} // namespace movlark
