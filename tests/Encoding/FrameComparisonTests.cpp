/*
 * Checks the two pixel comparisons GIFEncoder makes between frames: compressedFramesAreSimilar,
 * which decides whether two images count as the same frame, and createDiffFrame, which clears the
 * pixels that stayed the same and reports the rectangle around the rest. Inputs start as flat
 * images and get single pixels replaced at known raster indexes, so each expected value can be
 * worked out by hand. Some inputs carry row padding, which must not be taken for pixels.
 */
#include "Encoding/GIFEncoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using BGRA = std::array<uint8_t, 4>;

// A width × height image of one colour, rows `bytesPerRow` apart (padding filled with 0xEE).
Image flat(int width, int height, BGRA colour, int bytesPerRow = 0) {
    if (bytesPerRow == 0) bytesPerRow = width * 4;
    // The fill value 0xEE is 138 away from the grey used below, so a comparison that read padding
    // as pixels would see a difference.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(bytesPerRow) * height, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy(colour.begin(), colour.end(), &pixels[y * bytesPerRow + x * 4]);
    return Image::adopt(width, height, bytesPerRow, std::move(pixels));
}

// A copy of `image` with the pixels at raster indexes `changed` set to `colour`.
Image withPixels(const Image& image, std::initializer_list<int> changed, BGRA colour) {
    // The copy takes the padding along and keeps the row length; `image` itself stays unchanged.
    std::vector<uint8_t> pixels(image.bytes(), image.bytes() + image.byteCount());
    for (int index : changed) {
        // Raster indexes count pixels without padding: index 8 in a 7-pixel-wide image is x 1, y
        // 1, which with 40-byte rows is byte 44.
        const int x = index % image.width(), y = index / image.width();
        std::copy(colour.begin(), colour.end(), &pixels[y * image.bytesPerRow() + x * 4]);
    }
    return Image::adopt(image.width(), image.height(), image.bytesPerRow(), std::move(pixels));
}

// The fourth byte is kept. Sums wrap at 256, so 250 moved by 10 would become 4; the grey of 100
// leaves room for the small deltas used here.
BGRA shifted(BGRA colour, int delta) {
    return {uint8_t(colour[0] + delta), uint8_t(colour[1] + delta), uint8_t(colour[2] + delta), colour[3]};
}

constexpr BGRA kGrey{100, 100, 100, 255};

TEST(CompressedFramesAreSimilar, ChangesUpToTenPerChannelRepeatTheFrame) {
    Image a = flat(64, 64, kGrey);
    Image nineOff = flat(64, 64, shifted(kGrey, 9));
    Image elevenOff = flat(64, 64, shifted(kGrey, 11));
    // The grey levels are 100, 109 and 111: steps of 9 and 2 pass, but their sum of 11 does not,
    // so similarity does not carry over from one pair to the next.
    EXPECT_TRUE(GIFEncoder::compressedFramesAreSimilar(a, nineOff));
    EXPECT_FALSE(GIFEncoder::compressedFramesAreSimilar(a, elevenOff));
    // The second is close to the first but not to the frame the first repeated.
    EXPECT_TRUE(GIFEncoder::compressedFramesAreSimilar(nineOff, elevenOff));
    EXPECT_FALSE(GIFEncoder::compressedFramesAreSimilar(elevenOff, a));
}

// Every pixel counts: one changed pixel anywhere, even far from any regular sample, keeps the frame.
TEST(CompressedFramesAreSimilar, OneChangedPixelAnywhereMakesADifferentFrame) {
    // Every colour byte is at least 100 away from the grey, far past the tolerance.
    const BGRA changed{0, 0, 255, 255};
    Image small = flat(5, 5, kGrey);
    Image large = flat(1000, 1000, kGrey);
    // Index 7 is x 2, y 1 in the small image; 555555 and 999999 are x = y = 555 and x = y = 999 in
    // the large one.
    struct Row {
        const char* name;
        const Image* base;
        std::initializer_list<int> changed;
    } rows[] = {
        {"5x5, one pixel", &small, {7}},
        {"1000x1000, the first pixel", &large, {0}},
        {"1000x1000, one pixel between sample points", &large, {555555}},
        {"1000x1000, the very last pixel", &large, {999999}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image other = withPixels(*row.base, row.changed, changed);
        EXPECT_FALSE(GIFEncoder::compressedFramesAreSimilar(*row.base, other));
        // The answer must not depend on which image comes first.
        EXPECT_FALSE(GIFEncoder::compressedFramesAreSimilar(other, *row.base));
        // The same pixel changed within the tolerance is noise.
        Image noisy = withPixels(*row.base, row.changed, shifted(kGrey, 10));
        // A difference of exactly 10 still passes: the bound is inclusive.
        EXPECT_TRUE(GIFEncoder::compressedFramesAreSimilar(*row.base, noisy));
    }
}

TEST(CompressedFramesAreSimilar, ReadsEachImageWithItsOwnRowLength) {
    Image packed = flat(7, 7, kGrey);
    // Rows of 40 bytes against 28: read with the packed image's row length, the second row would
    // begin in the padding.
    Image padded = flat(7, 7, kGrey, 7 * 4 + 12);
    // These indexes are (1,1), (5,5) and (6,6), the last being the final pixel of the image.
    Image paddedChanged = withPixels(padded, {8, 40, 48}, {0, 0, 0, 255});
    EXPECT_TRUE(GIFEncoder::compressedFramesAreSimilar(packed, padded));
    EXPECT_TRUE(GIFEncoder::compressedFramesAreSimilar(padded, packed));
    EXPECT_FALSE(GIFEncoder::compressedFramesAreSimilar(packed, paddedChanged));
    EXPECT_FALSE(GIFEncoder::compressedFramesAreSimilar(paddedChanged, packed));
}

TEST(CompressedFramesAreSimilar, WhatCannotBeComparedIsNotSimilar) {
    Image a = flat(8, 8, kGrey);
    // With one more row at the same width the first 64 pixels match, so only the size tells the
    // images apart.
    EXPECT_FALSE(GIFEncoder::compressedFramesAreSimilar(a, flat(8, 9, kGrey)));
    EXPECT_FALSE(GIFEncoder::compressedFramesAreSimilar(a, flat(9, 8, kGrey)));
    EXPECT_FALSE(GIFEncoder::compressedFramesAreSimilar(a, Image()));
    // Two empty images do not match either, although no pixel differs between them.
    EXPECT_FALSE(GIFEncoder::compressedFramesAreSimilar(Image(), Image()));
    EXPECT_TRUE(GIFEncoder::compressedFramesAreSimilar(a, a));
}

TEST(CompressedFramesAreSimilar, OnlyTheFirstThreeStoredBytesCount) {
    Image opaque = flat(10, 10, kGrey);
    Image halfTransparent = flat(10, 10, {100, 100, 100, 128});
    EXPECT_TRUE(GIFEncoder::compressedFramesAreSimilar(opaque, halfTransparent));
}

class DiffFrameTest : public ::testing::Test {
protected:
    static std::vector<BGRA> pixelsOf(const Image& image) {
        std::vector<BGRA> out;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                out.push_back(image.pixelBGRA(x, y));
        return out;
    }
};

TEST_F(DiffFrameTest, KeepsOnlyPixelsThatChangedBeyondTheTolerance) {
    const BGRA base{100, 150, 200, 255};
    // Each step below builds on the one before, so `current` ends up with five altered pixels.
    // Indexes 1 to 3 lie in the top row, 5 and 6 in the bottom row at x 1 and 2.
    Image previous = flat(4, 2, base);
    Image current = withPixels(previous, {1}, {110, 160, 210, 255}); // every channel by exactly 10
    current = withPixels(current, {2}, {100, 161, 200, 255});        // green by 11
    current = withPixels(current, {3}, {100, 150, 200, 7});          // alpha only
    current = withPixels(current, {5}, {90, 150, 200, 255});         // blue down by 10
    current = withPixels(current, {6}, {0, 0, 0, 64});               // a half-transparent pixel, far off

    const BGRA clear{0, 0, 0, 0};
    // With tolerance 10 only indexes 2 and 6 are kept, both at x 2, so the region is x 2, y 0, 1
    // wide and 2 high. With tolerance 0 indexes 1 and 5 join them, and the region starts at x 1
    // and is 2 wide. A change in alpha alone does not count, and a kept pixel is written with
    // alpha 255, as index 6 shows.
    struct Row {
        int tolerance;
        std::vector<BGRA> expected;
        ChangedRegion::PixelRegion drawn;
    } rows[] = {
        {10, {clear, clear, {100, 161, 200, 255}, clear, clear, clear, {0, 0, 0, 255}, clear}, {2, 0, 1, 2}},
        {0,
         {clear,
          {110, 160, 210, 255},
          {100, 161, 200, 255},
          clear,
          clear,
          {90, 150, 200, 255},
          {0, 0, 0, 255},
          clear},
         {1, 0, 2, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("tolerance " + std::to_string(row.tolerance));
        std::optional<ChangedRegion::PixelRegion> drawn;
        Image diff = GIFEncoder::createDiffFrame(current, previous, row.tolerance, drawn);
        ASSERT_TRUE(diff);
        EXPECT_EQ(diff.width(), 4);
        EXPECT_EQ(diff.height(), 2);
        EXPECT_EQ(pixelsOf(diff), row.expected);
        EXPECT_EQ(drawn, row.drawn);
    }
}

TEST_F(DiffFrameTest, IdenticalFramesGiveAFullyTransparentFrame) {
    Image frame = flat(3, 3, {1, 2, 3, 255}, 3 * 4 + 4);
    // Holds a region beforehand to show that the call empties it when nothing changed.
    std::optional<ChangedRegion::PixelRegion> drawn = ChangedRegion::PixelRegion{0, 0, 1, 1};
    Image diff = GIFEncoder::createDiffFrame(frame, frame, 0, drawn);
    ASSERT_TRUE(diff);
    EXPECT_FALSE(drawn);
    // The source rows are 16 bytes apart, but the diff is packed: 3 pixels of 4 bytes.
    EXPECT_EQ(diff.bytesPerRow(), 12);
    EXPECT_EQ(pixelsOf(diff), std::vector<BGRA>(9, BGRA{0, 0, 0, 0}));
    EXPECT_FALSE(diff.sharesStorageWith(frame));
}

TEST_F(DiffFrameTest, NoDiffWithoutAComparablePreviousFrame) {
    Image frame = flat(3, 3, kGrey);
    EXPECT_FALSE(GIFEncoder::createDiffFrame(frame, Image(), 10));
    EXPECT_FALSE(GIFEncoder::createDiffFrame(frame, flat(3, 4, kGrey), 10));
    EXPECT_FALSE(GIFEncoder::createDiffFrame(Image(), frame, 10));
}

} // namespace
} // namespace movlark
