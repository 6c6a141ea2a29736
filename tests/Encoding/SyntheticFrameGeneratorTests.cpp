/*
 * Compares the generator's frames with colours and block layouts worked out apart from it. The
 * small helpers build expected pixels in BGRA order, compare whole images and turn bottom-based
 * rows into the image's top-based ones. The tests go from pattern names and frame timing to the
 * look of each pattern, and end with the rule that a frame depends only on its pattern, size and
 * index.
 */
#include "Encoding/SyntheticFrameGenerator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Pattern = SyntheticFrameGenerator::Pattern;
using BGRA = std::array<uint8_t, 4>;

// B, G, R, A of a colour given as red, green, blue bytes.
constexpr BGRA rgb(uint8_t r, uint8_t g, uint8_t b) {
    return {b, g, r, 255};
}

// The sizes are compared first, so memcmp cannot read past the end of the smaller image.
bool sameBytes(const Image& a, const Image& b) {
    return a.byteCount() == b.byteCount() && std::memcmp(a.bytes(), b.bytes(), a.byteCount()) == 0;
}

// Pixel (x, y) with y measured from the bottom row, the way the frames are drawn.
BGRA fromBottom(const Image& image, int x, int y) {
    // In a frame 20 high, y = 0 is row 19 and y = 19 is row 0.
    return image.pixelBGRA(x, image.height() - 1 - y);
}

TEST(SyntheticFrameGenerator, PatternRawValues) {
    for (Pattern pattern : SyntheticFrameGenerator::allPatterns)
        EXPECT_EQ(syntheticPatternFromRawValue(rawValue(pattern)), pattern);
    // Matching is exact: neither another case nor a trailing space is forgiven.
    for (const char* raw : {"Solid", "NOISE", "", "gradient "}) {
        SCOPED_TRACE(std::string("'") + raw + "'");
        EXPECT_FALSE(syntheticPatternFromRawValue(raw));
    }
}

TEST(SyntheticFrameGenerator, GenerateTimesFramesFromTheirIndex) {
    auto frames = SyntheticFrameGenerator::generate(Pattern::solid, 8, 6, 3, 30);
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Each time is computed from the index, not by adding up intervals, so rounding errors do
        // not build up over a long run.
        EXPECT_DOUBLE_EQ(frames[i].timestamp, i / 30.0);
        EXPECT_EQ(frames[i].sourceTimestamp, frames[i].timestamp);
        EXPECT_FALSE(frames[i].duration);
        EXPECT_EQ(frames[i].image.width(), 8);
        EXPECT_EQ(frames[i].image.height(), 6);
    }
    // A count of zero or less, or a size without pixels, gives no frames at all; makeFrame()
    // reports a bad size through an Image that tests false.
    EXPECT_TRUE(SyntheticFrameGenerator::generate(Pattern::noise, 8, 6, 0, 30).empty());
    EXPECT_TRUE(SyntheticFrameGenerator::generate(Pattern::noise, 8, 6, -2, 30).empty());
    EXPECT_TRUE(SyntheticFrameGenerator::generate(Pattern::noise, 0, 6, 3, 30).empty());
    EXPECT_FALSE(SyntheticFrameGenerator::makeFrame(Pattern::gradient, 8, -1, 0));
}

TEST(SyntheticFrameGenerator, SolidFramesCycleEightColours) {
    struct Row {
        int index;
        BGRA colour;
    } rows[] = {
        {0, rgb(230, 51, 51)}, {1, rgb(51, 179, 77)},  {7, rgb(128, 128, 128)},
        {8, rgb(230, 51, 51)}, {17, rgb(51, 179, 77)},
    };
    // The colour is picked by the index modulo 8: frame 8 looks like frame 0, and frame 17 like
    // frame 1.
    for (const Row& row : rows) {
        SCOPED_TRACE("frame " + std::to_string(row.index));
        Image frame = SyntheticFrameGenerator::makeFrame(Pattern::solid, 5, 3, row.index);
        ASSERT_TRUE(frame);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(frame.pixelBGRA(x, y), row.colour);
    }
}

TEST(SyntheticFrameGenerator, GradientStripesShiftAroundTheHueCircle) {
    // Hue 0 is (0.90, 0.27, 0.27); hue 180 is (0.27, 0.90, 0.90).
    Image first = SyntheticFrameGenerator::makeFrame(Pattern::gradient, 100, 4, 0);
    Image shifted = SyntheticFrameGenerator::makeFrame(Pattern::gradient, 100, 4, 90);
    ASSERT_TRUE(first && shifted);
    // 0.90 × 255 = 229.5 rounds to 230, and 0.27 × 255 = 68.85 to 69.
    EXPECT_EQ(first.pixelBGRA(0, 0), rgb(230, 69, 69));
    // Ninety frames on, the left edge has moved by half the hue circle.
    EXPECT_EQ(shifted.pixelBGRA(0, 0), rgb(69, 230, 230));
    EXPECT_EQ(first.pixelBGRA(50, 3), rgb(69, 230, 230)) << "half way across is hue 180";
    EXPECT_NE(first.pixelBGRA(1, 0), first.pixelBGRA(0, 0)) << "100 pixels wide: 1-pixel stripes";
    for (int y = 1; y < 4; ++y)
        EXPECT_EQ(first.pixelBGRA(37, y), first.pixelBGRA(37, 0)) << "stripes are vertical";

    Image wide = SyntheticFrameGenerator::makeFrame(Pattern::gradient, 1280, 2, 0);
    ASSERT_TRUE(wide);
    // Columns 0 to 19 form the first stripe and 20 to 39 the second, so both sides of the edge are
    // probed.
    EXPECT_EQ(wide.pixelBGRA(19, 1), wide.pixelBGRA(0, 1)) << "1280 pixels wide: 20-pixel stripes";
    EXPECT_NE(wide.pixelBGRA(20, 1), wide.pixelBGRA(19, 1));
    EXPECT_EQ(wide.pixelBGRA(39, 1), wide.pixelBGRA(20, 1));
}

// The generator's xorshift, written out independently: three steps per block (red, green, blue).
std::vector<BGRA> expectedNoiseBlocks(uint64_t seed, int count) {
    std::vector<BGRA> blocks;
    uint64_t s = seed;
    // The state is captured by reference and carries over from step to step; only its low byte is
    // handed out.
    auto step = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint8_t(s & 0xFF);
    };
    for (int i = 0; i < count; ++i) {
        // Declarators are evaluated from left to right, which fixes the order red, green, blue.
        // Three step() calls as arguments of rgb() could run in any order.
        uint8_t r = step(), g = step(), b = step();
        blocks.push_back(rgb(r, g, b));
    }
    return blocks;
}

TEST(SyntheticFrameGenerator, NoiseBlocksRunRowByRowFromTheBottomLeft) {
    // 40 × 20: three blocks per row (the last 8 wide), two rows (the upper one 4 high).
    Image frame = SyntheticFrameGenerator::makeFrame(Pattern::noise, 40, 20, 0);
    ASSERT_TRUE(frame);
    auto blocks = expectedNoiseBlocks(1442695040888963407ULL, 6);
    EXPECT_EQ(blocks[0], rgb(141, 54, 160)); // the first three steps, worked out by hand

    // With 16-pixel blocks, three to a row, the block number is y / 16 × 3 + x / 16 in whole
    // numbers: (39, 19) gives 1 × 3 + 2 = 5.
    struct Row {
        const char* name;
        int x, y; // from the bottom-left
        std::size_t block;
    } rows[] = {
        {"bottom-left corner", 0, 0, 0},      {"inside the first block", 15, 15, 0},
        {"second block", 16, 0, 1},           {"clipped third block", 39, 15, 2},
        {"second row starts left", 0, 16, 3}, {"top-right corner", 39, 19, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fromBottom(frame, row.x, row.y), blocks[row.block]);
    }
}

TEST(SyntheticFrameGenerator, SameIndexSameBytes) {
    for (Pattern pattern : SyntheticFrameGenerator::allPatterns) {
        SCOPED_TRACE(std::string(rawValue(pattern)));
        // 37 × 23 is no multiple of 16 either way, so clipped noise blocks are compared as well.
        Image a = SyntheticFrameGenerator::makeFrame(pattern, 37, 23, 5);
        Image b = SyntheticFrameGenerator::makeFrame(pattern, 37, 23, 5);
        Image next = SyntheticFrameGenerator::makeFrame(pattern, 37, 23, 6);
        ASSERT_TRUE(a && b && next);
        // Two images over one buffer would be equal whatever the generator did, so the storage
        // must differ for the next check to mean anything.
        EXPECT_FALSE(a.sharesStorageWith(b));
        EXPECT_TRUE(sameBytes(a, b));
        EXPECT_FALSE(sameBytes(a, next));
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                ASSERT_EQ(a.pixelBGRA(x, y)[3], 255) << "opaque everywhere";
    }
}

} // namespace
} // namespace movlark
