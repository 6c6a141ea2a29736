#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace movlark {

// A fixed set of worker threads for data-parallel loops (the palette pass quantizes the frames
// of a scene on it). The threads are created once, owned by the pool and joined when it is
// destroyed. The calling thread works on its own loop too, so a loop always makes progress even
// when every worker is busy with another caller's loop, and loops may be nested.
class FixedWorkerPool {
public:
    explicit FixedWorkerPool(unsigned threadCount);
    ~FixedWorkerPool();
    FixedWorkerPool(const FixedWorkerPool&) = delete;
    FixedWorkerPool& operator=(const FixedWorkerPool&) = delete;

    // The process-wide pool: one worker per hardware thread, minus the caller's.
    static FixedWorkerPool& shared();

    // Runs body(0) … body(iterations − 1), in any order and in parallel, and returns when all
    // have finished. The first exception a body throws is rethrown here after the others ended
    // (iterations not yet started are skipped). Bodies run with the caller's CurrentTask token,
    // and once it is cancelled the iterations not yet started are skipped and CancellationError
    // is thrown here.
    void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body);

    unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

private:
    struct Loop;
    void workerMain(std::stop_token stop);
    static void runIterations(Loop& loop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::shared_ptr<Loop>> loops_;
    std::vector<std::jthread> threads_;
};

} // namespace movlark
