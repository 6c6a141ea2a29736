#include "Foundation/HeapRetention.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOVLARK_HEAP_IS_SANITIZERS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MOVLARK_HEAP_IS_SANITIZERS 1
#endif

// Holders nest and come and go from several threads at once (encoders run on worker threads);
// the retention ends only when the last one goes.
TEST(HeapRetention, NestsAcrossThreads) {
    const int before = HeapRetention::holders();
    auto outer = std::make_unique<HeapRetention>();
    EXPECT_EQ(HeapRetention::holders(), before + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                HeapRetention a;
                HeapRetention b;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(HeapRetention::holders(), before + 1);
    outer.reset();
    EXPECT_EQ(HeapRetention::holders(), before);
}

#if defined(__GLIBC__) && !defined(MOVLARK_HEAP_IS_SANITIZERS)
// The point of it: a frame-sized block freed while a holder lives stays in the heap as free
// memory for the next frame, instead of a mapping of its own that goes back to the kernel.
TEST(HeapRetention, AFreedFrameSizedBlockStaysInTheHeap) {
    constexpr std::size_t kFrame = 1280 * 720 * 4;
    HeapRetention held;
    void* volatile block = std::malloc(kFrame);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kFrame);
    const std::size_t freeWhileUsed = mallinfo2().fordblks;
    std::free(block);
    EXPECT_GE(mallinfo2().fordblks, freeWhileUsed + kFrame / 2)
        << "the block was not kept as free heap memory";
}
#endif

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
