#include "Platform/FrameMemoryReserve.hpp"

#include "Types/PixelBufferPool.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace movlark {

FrameMemoryReserve::FrameMemoryReserve(std::size_t bytes, std::size_t depth, std::size_t workers)
    : bytes_(bytes), depth_(depth) {
    for (std::size_t i = 0; i < workers; ++i)
        threads_.emplace_back([this](std::stop_token stop) { run(stop); });
}

FrameMemoryReserve::~FrameMemoryReserve() {
    for (auto& thread : threads_)
        thread.request_stop();
    wanted_.notify_all();
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
}

std::vector<uint8_t> FrameMemoryReserve::makeBuffer(std::size_t bytes) {
    // Memory of frames that are gone is already touched: far cheaper than fresh pages.
    if (PixelBufferPool::heldBytes() >= bytes) return PixelBufferPool::takeZeroed(bytes);
    std::vector<uint8_t> buffer;
    buffer.reserve(bytes);
    // Whole pages around the buffer's bytes; the ends may be shared with the allocator's own
    // bookkeeping, which populating leaves untouched. Linux 5.14 and later; on older kernels the
    // pages fault in one by one below.
    static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(buffer.data()) & ~(page - 1);
    std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(buffer.data()) + bytes + page - 1) & ~(page - 1);
    if (bytes >= page) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
    buffer.resize(bytes);
    return buffer;
}

std::vector<uint8_t> FrameMemoryReserve::take() {
    {
        std::lock_guard lock(mutex_);
        if (!ready_.empty()) {
            std::vector<uint8_t> buffer = std::move(ready_.front());
            ready_.pop_front();
            wanted_.notify_all();
            return buffer;
        }
    }
    wanted_.notify_all();
    return makeBuffer(bytes_);
}

void FrameMemoryReserve::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            if (!wanted_.wait(lock, stop, [&] { return ready_.size() + inProgress_ < depth_; })) return;
            ++inProgress_;
        }
        std::vector<uint8_t> buffer = makeBuffer(bytes_); // outside the lock: this is the slow part
        std::lock_guard lock(mutex_);
        --inProgress_;
        ready_.push_back(std::move(buffer));
    }
}

} // namespace movlark
