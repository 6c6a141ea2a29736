// An allocation that fails in the middle of decoding is the decoder's "invalid data" error,
// never a std::bad_alloc escaping to the caller. This executable replaces the global operator
// new so that a test can make every large allocation of its own thread fail.
#include "Decoding/GIFDecoder.hpp"

#include "support/GIFFixtureWriter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <new>

namespace {
// Allocations of at least this many bytes fail on this thread; the maximum means never.
thread_local std::size_t gFailingSize = std::numeric_limits<std::size_t>::max();

void* allocate(std::size_t size) {
    if (size >= gFailingSize) throw std::bad_alloc();
    if (void* memory = std::malloc(size ? size : 1)) return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace movlark {
namespace {

class FailingAllocations {
public:
    explicit FailingAllocations(std::size_t size) { gFailingSize = size; }
    ~FailingAllocations() { gFailingSize = std::numeric_limits<std::size_t>::max(); }
};

TEST(GIFDecoder, AllocationFailureIsInvalidData) {
    test::GIFFixture gif;
    gif.screenWidth = 300;
    gif.screenHeight = 200;
    gif.globalPalette = {{0, 0, 0}, {255, 0, 0}};
    gif.images = {test::solidGIFImage(0, 0, 300, 200, 1), test::solidGIFImage(10, 10, 50, 50, 0)};
    const std::vector<uint8_t> bytes = gif.bytes();
    ASSERT_EQ(GIFDecoder::decode(std::span<const uint8_t>(bytes)).frames.size(), 2u);

    // Sizes from a frame's picture (240 KB) down to one row of it.
    for (std::size_t failing : {std::size_t{240000}, std::size_t{60000}, std::size_t{1200}}) {
        SCOPED_TRACE(failing);
        FailingAllocations failures(failing);
        try {
            GIFDecoder::decode(std::span<const uint8_t>(bytes));
            ADD_FAILURE() << "decoded although allocations failed";
        } catch (const GIFDecoder::DecodingError& error) {
            EXPECT_EQ(error.kind(), GIFDecoder::DecodingError::Kind::invalidData);
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "std::bad_alloc escaped the decoder";
        }
    }
}

} // namespace
} // namespace movlark
