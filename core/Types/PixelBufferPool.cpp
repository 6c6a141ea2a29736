#include "Types/PixelBufferPool.hpp"

#include <cstdint>
#include <mutex>
#include <sys/mman.h>

namespace movlark::PixelBufferPool {

namespace {
constexpr std::size_t kMinimumBytes = 256 * 1024;     // below this malloc reuses memory well
constexpr std::size_t kBudgetBytes = 128 * 1024 * 1024; // about ten 1080p frames

std::mutex gMutex;
std::vector<std::vector<uint8_t>> gFree;
std::size_t gHeld = 0;
} // namespace

namespace {
void adviseLargePages(void* data, std::size_t size) {
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t to = (begin + size) & ~(kLargePage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE); // only advice
}

// A recycled buffer that can hold `size` bytes without waste, else an empty one.
std::vector<uint8_t> takeRecycled(std::size_t size) {
    std::vector<uint8_t> buffer;
    if (size < kMinimumBytes) return buffer;
    std::lock_guard lock(gMutex);
    // Best fit among buffers that are large enough but not wastefully so.
    std::size_t best = gFree.size();
    for (std::size_t i = 0; i < gFree.size(); ++i) {
        std::size_t capacity = gFree[i].capacity();
        if (capacity >= size && capacity <= size * 2 && (best == gFree.size() || capacity < gFree[best].capacity()))
            best = i;
    }
    if (best != gFree.size()) {
        buffer = std::move(gFree[best]);
        gFree[best] = std::move(gFree.back());
        gFree.pop_back();
        gHeld -= buffer.capacity();
    }
    return buffer;
}
} // namespace

std::vector<uint8_t> takeZeroed(std::size_t size) {
    std::vector<uint8_t> buffer = takeRecycled(size);
    buffer.assign(size, 0); // keeps the capacity it has
    return buffer;
}

std::vector<uint8_t> takeForOverwrite(std::size_t size) {
    std::vector<uint8_t> buffer = takeRecycled(size);
    if (buffer.capacity() < size) {
        // Fresh memory: every 4 KiB page of it costs a fault on first touch, which on a virtual
        // machine is dearer than writing the page. Large pages where the kernel offers them on
        // request take one fault per 2 MiB instead.
        buffer.reserve(size);
        adviseLargePages(buffer.data(), size);
    }
    // Fills only what the buffer did not hold before: nothing for a recycled buffer. A fresh one
    // is zero-filled (a std::vector holds no uninitialised bytes), but that fill is the first
    // touch of its pages, which the caller's first write would pay in its place: writing memory
    // already faulted in costs about a hundredth of faulting it in.
    buffer.resize(size);
    return buffer;
}

std::vector<uint8_t> takeCopy(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> buffer = takeRecycled(size);
    buffer.assign(data, data + size); // one pass: no zeroing before the copy
    return buffer;
}

void recycle(std::vector<uint8_t>&& buffer) {
    std::size_t capacity = buffer.capacity();
    if (capacity < kMinimumBytes) return;
    std::vector<uint8_t> taken = std::move(buffer);
    std::lock_guard lock(gMutex);
    if (gHeld + capacity > kBudgetBytes) return; // freed when `taken` goes out of scope
    gHeld += capacity;
    gFree.push_back(std::move(taken));
}

std::size_t heldBytes() {
    std::lock_guard lock(gMutex);
    return gHeld;
}

} // namespace movlark::PixelBufferPool
