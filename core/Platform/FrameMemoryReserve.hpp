#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace movlark {

// Pixel memory for the frames of a running capture, made ready ahead of time on a thread of its
// own. A recording keeps every changed frame, so each one needs fresh memory, and the first
// touch of a few fresh megabytes (page faults; under some hypervisors much more) costs more than
// grabbing and copying the picture. Doing it here keeps the capture thread on schedule. Each
// buffer is a vector of exactly `bytes` bytes (zeroed), already touched.
class FrameMemoryReserve {
public:
    // `workers` threads keep up to `depth` buffers ready.
    FrameMemoryReserve(std::size_t bytes, std::size_t depth, std::size_t workers = 1);
    // Stops and joins the thread; buffers still waiting are freed.
    ~FrameMemoryReserve();
    FrameMemoryReserve(const FrameMemoryReserve&) = delete;
    FrameMemoryReserve& operator=(const FrameMemoryReserve&) = delete;

    // A ready buffer, or (when the reserve has fallen behind) a new one made on the spot.
    // Never blocks on the reserve's thread.
    std::vector<uint8_t> take();

    // A buffer of `bytes` zero bytes: a recycled one from PixelBufferPool when the pool holds
    // enough, else a new one whose pages are faulted in with one call where the kernel allows it.
    static std::vector<uint8_t> makeBuffer(std::size_t bytes);

private:
    void run(std::stop_token stop);

    const std::size_t bytes_;
    const std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable_any wanted_;
    std::deque<std::vector<uint8_t>> ready_;
    std::size_t inProgress_ = 0;
    std::vector<std::jthread> threads_;
};

} // namespace movlark
