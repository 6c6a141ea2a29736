/*
 * Checks how an Image takes over or creates its pixels, which sizes it refuses, and how large
 * buffers travel through the pool. A buffer leaves the pool through takeZeroed, is adopted by an
 * image, and goes back once the last image sharing it is gone. The pool's held byte count is
 * shared by the whole process, so the pool tests compare it before and after rather than with
 * fixed totals.
 */
#include "Types/Image.hpp"
#include "Types/PixelBufferPool.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(Image, AdoptTakesThePixelsWithoutCopying) {
    std::vector<uint8_t> pixels(4 * 3 * 4, 7);
    const uint8_t* before = pixels.data();
    Image image = Image::adopt(4, 3, std::move(pixels));
    ASSERT_TRUE(image);
    EXPECT_EQ(image.bytes(), before);
    Image copy = image;
    EXPECT_TRUE(copy.sharesStorageWith(image));
    EXPECT_EQ(copy.bytes(), before);
}

// Four pixels need 16 bytes a row, so 12 is too short, and three such rows need 48, so 47 is one
// too few. A width of 0x40000000 takes 2^32 bytes a row, which would wrap to 0 in 32-bit
// arithmetic and seem to fit.
TEST(Image, RejectsSizesItCannotHold) {
    struct Row {
        const char* name;
        int width, height, bytesPerRow;
        std::size_t bytes;
    } rows[] = {
        {"zero width", 0, 3, 0, 0},
        {"negative height", 4, -1, 16, 64},
        {"row shorter than width", 4, 3, 12, 64},
        {"too few bytes", 4, 3, 16, 47},
        {"width overflows a row", 0x40000000, 1, 0x7fffffff, 16},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(Image::adopt(row.width, row.height, row.bytesPerRow, std::vector<uint8_t>(row.bytes)));
    }
    EXPECT_FALSE(Image::transparent(0x7fffffff, 2));
    // Rows may be padded: 20 bytes where 16 are used, times three rows, makes 60.
    EXPECT_TRUE(Image::adopt(4, 3, 20, std::vector<uint8_t>(60)));
}

TEST(Image, TransparentIsZeroFilled) {
    Image image = Image::transparent(3, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.bytesPerRow(), 12);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(image.pixelBGRA(x, y), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

} // namespace
} // namespace movlark

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(PixelBufferPool, ReusedBuffersComeBackZeroed) {
    const std::size_t size = 1280 * 720 * 4;
    // Earlier tests may have filled the pool, leaving no room for the buffer below: empty it
    // (a take hands out pooled buffers of up to twice its size, so doubling sizes reach them all).
    for (std::size_t probe = 256 * 1024; probe <= (std::size_t{128} << 20); probe *= 2)
        for (std::size_t held = PixelBufferPool::heldBytes(); held > 0;) {
            (void)PixelBufferPool::takeZeroed(probe);
            // The vector just taken is freed at once and does not return to the pool, so the count
            // falls while something fits this probe. An unchanged count means nothing more does.
            const std::size_t now = PixelBufferPool::heldBytes();
            if (now == held) break;
            held = now;
        }
    std::size_t before = 0;
    {
        std::vector<uint8_t> pixels = PixelBufferPool::takeZeroed(size);
        // Read after the take, so the figure leaves out the buffer in use.
        before = PixelBufferPool::heldBytes();
        // Fills the buffer with non-zero bytes, so that handing it out again without clearing
        // would show.
        std::fill(pixels.begin(), pixels.end(), 0xAB);
        Image image = Image::adopt(1280, 720, std::move(pixels));
        ASSERT_TRUE(image);
        Image shared = image; // the buffer goes back only when the last holder lets go
    }
    EXPECT_GE(PixelBufferPool::heldBytes(), before + size);
    std::vector<uint8_t> again = PixelBufferPool::takeZeroed(size);
    ASSERT_EQ(again.size(), size);
    EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](uint8_t b) { return b == 0; }));
    // A drop below the earlier level shows that this buffer came out of the pool; a fresh
    // allocation would leave the count alone.
    EXPECT_LT(PixelBufferPool::heldBytes(), before + size);
}

// A 16 × 16 image takes 1024 bytes. Assigning an empty Image drops its sole holder, and the pool's
// count must not move.
TEST(PixelBufferPool, SmallBuffersAreNotKept) {
    std::size_t before = PixelBufferPool::heldBytes();
    Image small = Image::transparent(16, 16);
    small = Image();
    EXPECT_EQ(PixelBufferPool::heldBytes(), before);
}

} // namespace
} // namespace movlark
