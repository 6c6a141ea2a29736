#include "Foundation/HeapRetention.hpp"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace movlark {

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}
int count = 0;

#if defined(__GLIBC__)
// glibc's largest threshold for serving a block from the heap (half its 64 MiB heap size on
// 64-bit): blocks of a 4K frame's pixels and below stay in the heap.
constexpr int kMmapThreshold = 32 * 1024 * 1024;
// Free memory at the top of a heap is kept up to this while encoding: more than an encoder's
// working set, so that nothing is trimmed between frames.
constexpr int kKeptWhileHeld = 1024 * 1024 * 1024;
// Afterwards: glibc's own rule once its thresholds have adapted to large blocks (twice the
// threshold above), so the rest of the program trims as it would have.
constexpr int kTrimAfterwards = 2 * kMmapThreshold;
#endif

} // namespace

HeapRetention::HeapRetention() {
    std::lock_guard<std::mutex> guard(lock());
    if (count++ > 0) return;
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kKeptWhileHeld);
#endif
}

HeapRetention::~HeapRetention() {
    std::lock_guard<std::mutex> guard(lock());
    if (--count > 0) return;
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, kTrimAfterwards);
    malloc_trim(0);
#endif
}

void HeapRetention::releaseFreeMemory() {
    std::lock_guard<std::mutex> guard(lock());
    if (count > 0) return;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

int HeapRetention::holders() {
    std::lock_guard<std::mutex> guard(lock());
    return count;
}

} // namespace movlark
