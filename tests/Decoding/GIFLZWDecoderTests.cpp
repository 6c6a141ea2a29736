#include "Encoding/Muxing/GIFByteLayout.hpp"
#include "Encoding/Muxing/SingleImageGIFEncoder.hpp"
#include "Platform/GIFLZWDecoder.hpp"
#include "Types/Image.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

struct Coded {
    std::vector<uint8_t> indices;
    uint8_t minimumCodeSize = 0;
    std::vector<uint8_t> subBlocks; // every data sub-block, then the zero terminator
};

// Indices coded by giflib (through the one-image writer, which keeps an indexed image's indices).
Coded code(int width, int height, int colors, bool noisy, unsigned seed) {
    Coded coded;
    std::mt19937 random(seed);
    IndexedPixels form;
    for (int i = 0; i < colors; ++i)
        form.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    for (int p = 0; p < width * height; ++p)
        form.indices.push_back(static_cast<uint8_t>(noisy ? random() % colors : (p / 7 + p / width) % colors));
    coded.indices = form.indices;
    std::vector<uint8_t> bgra(static_cast<std::size_t>(width) * height * 4, 255);
    const GIFFrameLayout layout = GIFByteLayout::parseSingleFrame(
        SingleImageGIFEncoder::encode(Image::adopt(width, height, std::move(bgra), std::move(form))));
    coded.minimumCodeSize = layout.lzwMinimumCodeSize;
    coded.subBlocks = layout.lzwSubBlocks;
    return coded;
}

// Every code size from 2 to 8 bits, runs that fill the 4096-entry table and noise that forces
// clear codes: the pixels come back exactly, and the data ends where it should.
TEST(GIFLZWDecoder, ExpandsWhatGiflibCoded) {
    const struct {
        const char* name;
        int width, height, colors;
        bool noisy;
        int minimumCodeSize;
    } rows[] = {{"two colours", 61, 17, 2, false, 2},
                {"four colours, noise", 40, 40, 4, true, 2},
                {"eight colours, noise", 50, 30, 8, true, 3},
                {"sixteen colours", 300, 90, 16, false, 4},
                {"32 colours", 120, 80, 32, false, 5},
                {"64 colours, noise", 128, 96, 64, true, 6},
                {"128 colours", 200, 150, 128, false, 7},
                {"256 colours, noise", 256, 256, 256, true, 8},
                {"256 colours, long runs", 512, 128, 256, false, 8},
                {"one pixel", 1, 1, 2, false, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Coded coded = code(row.width, row.height, row.colors, row.noisy, 3);
        EXPECT_EQ(coded.minimumCodeSize, row.minimumCodeSize);
        std::vector<uint8_t> out(coded.indices.size());
        GIFLZWDecoder decoder(coded.subBlocks, coded.minimumCodeSize);
        ASSERT_TRUE(decoder.decode(out));
        EXPECT_EQ(out, coded.indices);
        EXPECT_TRUE(decoder.skipToTerminator());

        // The first rows alone, as for an image that hangs off the canvas.
        std::vector<uint8_t> part(coded.indices.size() / 2);
        GIFLZWDecoder partial(coded.subBlocks, coded.minimumCodeSize);
        ASSERT_TRUE(partial.decode(part));
        EXPECT_TRUE(std::equal(part.begin(), part.end(), coded.indices.begin()));
    }
}

// Damaged data fails the image instead of inventing pixels; a file cut right after its last
// sub-block (no terminator) still decodes.
TEST(GIFLZWDecoder, DamagedDataFails) {
    const Coded coded = code(200, 100, 256, true, 5);
    const std::size_t pixels = coded.indices.size();
    auto decodes = [&](std::vector<uint8_t> data, int minimumCodeSize, std::size_t wanted, bool terminator) {
        std::vector<uint8_t> out(wanted);
        GIFLZWDecoder decoder(data, minimumCodeSize);
        if (!decoder.decode(out)) return false;
        return !terminator || decoder.skipToTerminator();
    };
    std::vector<uint8_t> noTerminator = coded.subBlocks;
    noTerminator.pop_back();
    std::vector<uint8_t> cutInLastBlock = coded.subBlocks;
    cutInLastBlock.resize(cutInLastBlock.size() - 3);
    std::vector<uint8_t> cutEarly(coded.subBlocks.begin(), coded.subBlocks.begin() + 300);
    // 9-bit codes, least significant bit first: clear (256), then end (257).
    const std::vector<uint8_t> endCodeFirst = {3, 0x00, 0x03, 0x02, 0};
    // Clear, then 511: no string has that code yet.
    const std::vector<uint8_t> unknownCode = {3, 0x00, 0xFF, 0x03, 0};
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        int minimumCodeSize;
        std::size_t wanted;
        bool terminator;
        bool decodes;
    } rows[] = {
        {"whole", coded.subBlocks, coded.minimumCodeSize, pixels, true, true},
        {"terminator missing at the end", noTerminator, coded.minimumCodeSize, pixels, true, true},
        {"last sub-block cut short", cutInLastBlock, coded.minimumCodeSize, pixels, true, false},
        {"data ends before the pixels", cutEarly, coded.minimumCodeSize, pixels, false, false},
        {"more pixels asked than coded", coded.subBlocks, coded.minimumCodeSize, pixels + 1, false, false},
        {"end code before any pixel", endCodeFirst, 8, 1, false, false},
        {"a code not in the table", unknownCode, 8, 4, false, false},
        {"minimum code size 12", coded.subBlocks, 12, 1, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodes(row.data, row.minimumCodeSize, row.wanted, row.terminator), row.decodes);
    }
}

} // namespace
} // namespace movlark
