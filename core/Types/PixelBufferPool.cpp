#include "Types/PixelBufferPool.hpp"

#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace movlark::PixelBufferPool {

namespace {
constexpr std::size_t kMinimumBytes = 256 * 1024;     // below this malloc reuses memory well
constexpr std::size_t kBudgetBytes = 128 * 1024 * 1024; // about ten 1080p frames

std::mutex gMutex;
std::vector<std::vector<uint8_t>> gFree;
std::size_t gHeld = 0;
} // namespace

void prepareFresh(void* data, std::size_t size) {
    // Whole pages inside the allocation only: the pages at its ends may be shared with other
    // allocations, which their own first write faults in as before.
    auto inside = [&](std::uintptr_t unit, auto advise) {
        const auto begin = reinterpret_cast<std::uintptr_t>(data);
        const std::uintptr_t from = (begin + unit - 1) & ~(unit - 1);
        const std::uintptr_t to = (begin + size) & ~(unit - 1);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, advise);
    };
    inside(std::uintptr_t{2} << 20, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // (Linux 5.14 on; an older kernel answers EINVAL and the first write faults the pages in.)
    inside(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), MADV_POPULATE_WRITE);
#endif
}

namespace {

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

namespace {
// `buffer` (recycled or empty) able to hold `size` bytes; fresh memory is readied for writing.
void reserveFor(std::vector<uint8_t>& buffer, std::size_t size) {
    if (buffer.capacity() >= size) return;
    buffer.reserve(size);
    if (size >= kMinimumBytes) prepareFresh(buffer.data(), size);
}
} // namespace

std::vector<uint8_t> takeZeroed(std::size_t size) {
    std::vector<uint8_t> buffer = takeRecycled(size);
    reserveFor(buffer, size);
    buffer.assign(size, 0); // keeps the capacity it has
    return buffer;
}

std::vector<uint8_t> takeForOverwrite(std::size_t size) {
    std::vector<uint8_t> buffer = takeRecycled(size);
    reserveFor(buffer, size);
    // Fills only what the buffer did not hold before: nothing for a recycled buffer. A fresh one
    // is zero-filled (a std::vector holds no uninitialised bytes), over pages already mapped:
    // writing memory that is mapped costs about a hundredth of faulting it in.
    buffer.resize(size);
    return buffer;
}

std::vector<uint8_t> takeCopy(const uint8_t* data, std::size_t size) {
    std::vector<uint8_t> buffer = takeRecycled(size);
    reserveFor(buffer, size);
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
