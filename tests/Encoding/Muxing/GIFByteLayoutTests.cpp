/*
 * Checks the parser that splits a single-frame GIF into the pieces a muxer can reuse: colour
 * table, image descriptor, LZW data and transparency. Inputs are assembled by hand from a common
 * screen prefix, a descriptor and image data, so a test can cut or alter one part at a time. One
 * test walks through malformed streams and their exact messages; the other parses well-formed ones
 * and compares the extracted fields.
 */
#include "Encoding/Muxing/GIFByteLayout.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "MuxTestImages.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using muxtest::append;
using muxtest::appendText;
using muxtest::bytesOf;

// "GIF89a", a 2 × 1 screen with a 2-entry global table (packed 0x80, s = 0), background 1 and
// aspect 0: everything before the first block.
std::vector<uint8_t> screen(uint8_t packed = 0x80) {
    std::vector<uint8_t> out;
    appendText(out, "GIF89a");
    // Sizes are little-endian, so 2, 0 is a width of 2. The table below is appended whatever the
    // packed byte says: 0x00 declares no table, and 0x81 declares 4 entries, 12 bytes, of which
    // only 6 are there.
    append(out, bytesOf({2, 0, 1, 0, packed, 1, 0}));
    append(out, bytesOf({10, 20, 30, 40, 50, 60}));
    return out;
}

// The last byte is the packed field. Its top bit is clear, meaning no local colour table, while
// 0x40 gives it a non-zero value to be carried through.
const std::vector<uint8_t> kDescriptor = bytesOf({0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0x40});
// Minimum code size 2, then one sub-block of two bytes and the zero length that ends the chain.
const std::vector<uint8_t> kImageData = bytesOf({0x02, 0x02, 0x4C, 0x01, 0x00});

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        append(out, p);
    return out;
}

std::vector<uint8_t> text(const std::string& s) {
    return {s.begin(), s.end()};
}

// The rows roughly follow the order of the stream, each stopping the parser at a later point. The
// "not GIF" text is 13 bytes long, enough for the header and screen descriptor, so it fails on its
// signature and not on its length.
TEST(GIFByteLayout, ParseErrorsNameWhatIsWrong) {
    std::vector<uint8_t> descriptorWithLocalTable = kDescriptor;
    // Setting the top bit of the packed field announces a local table, which is refused before its
    // entries are looked for.
    descriptorWithLocalTable[9] = 0x80;
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string error;
    } rows[] = {
        {"five bytes", text("GIF89"), "truncated before header"},
        {"not GIF", text("PNG89a1234567"), "not a GIF"},
        {"header and 4 bytes", concat({text("GIF89a"), bytesOf({1, 0, 1, 0})}),
         "truncated before logical screen descriptor"},
        {"no global table", screen(0x00), "no global color table to relocate"},
        {"table cut short", screen(0x81), "truncated before global color table"},
        {"ends after the table", screen(), "truncated before block introducer"},
        {"lone extension introducer", concat({screen(), bytesOf({0x21})}),
         "truncated before extension label"},
        {"extension without sub-blocks", concat({screen(), bytesOf({0x21, 0xFE})}),
         "truncated before sub-block length"},
        {"sub-block body cut", concat({screen(), bytesOf({0x21, 0xFE, 5, 'a', 'b'})}),
         "truncated before sub-block body"},
        {"empty graphic control", concat({screen(), bytesOf({0x21, 0xF9, 0x00, 0x3B})}),
         "short graphic control extension"},
        {"descriptor cut", concat({screen(), bytesOf({0x2C, 0, 0, 0, 0, 2})}),
         "truncated before image descriptor"},
        {"local table", concat({screen(), descriptorWithLocalTable, kImageData}),
         "source frame already has a local color table"},
        {"no code size", concat({screen(), kDescriptor}), "truncated before lzw minimum code size"},
        {"no data sub-block", concat({screen(), kDescriptor, bytesOf({2})}),
         "truncated before lzw sub-block length"},
        {"data body cut", concat({screen(), kDescriptor, bytesOf({2, 5, 1, 2})}),
         "truncated before lzw sub-block body"},
        {"trailer before the image", concat({screen(), bytesOf({0x3B})}), "unexpected block introducer 0x3b"},
        {"small unknown byte", concat({screen(), bytesOf({0x05})}), "unexpected block introducer 0x5"},
        {"high unknown byte", concat({screen(), bytesOf({0xAB})}), "unexpected block introducer 0xab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(muxtest::throwsMuxError([&] { GIFByteLayout::parseSingleFrame(row.bytes); },
                                            MuxError::unexpectedLayout(row.error)))
            << "parsed";
    }
}

TEST(GIFByteLayout, TakesTheFrameApart) {
    // Version bytes are not checked; comments and application blocks are skipped; the last
    // graphic control extension before the image wins; bytes after the image are not read.
    std::vector<uint8_t> file = screen(0x80);
    // Index 3 is the first version byte, just after the "GIF" signature.
    file[3] = 'x';
    // Sets the transparency flag with index 7; the later control extension has index 1, so the
    // result shows which one was used.
    append(file, bytesOf({0x21, 0xF9, 0x04, 0x01, 0, 0, 7, 0x00}));
    append(file, bytesOf({0x21, 0xFE, 0x02, 'h', 'i', 0x00}));
    append(file, bytesOf({0x21, 0xF9, 0x04, 0x05, 0, 0, 1, 0x00}));
    append(file, kDescriptor);
    append(file, kImageData);
    // Either byte would be an unexpected block introducer if parsing went on past the image.
    append(file, bytesOf({0xFF, 0xFF}));

    const GIFFrameLayout layout = GIFByteLayout::parseSingleFrame(file);
    EXPECT_EQ(layout.width, 2);
    EXPECT_EQ(layout.height, 1);
    EXPECT_EQ(layout.colorTable, bytesOf({10, 20, 30, 40, 50, 60}));
    // The stored size is the exponent field, not a count: 0 stands for 2 entries, the 6 bytes
    // above.
    EXPECT_EQ(layout.colorTableSizeBits, 0);
    EXPECT_EQ(layout.backgroundIndex, 1);
    EXPECT_EQ(layout.aspectRatio, 0);
    // The descriptor is kept whole, including its 0x2C introducer.
    EXPECT_EQ(layout.imageDescriptor, kDescriptor);
    EXPECT_EQ(layout.lzwMinimumCodeSize, 2);
    // The length bytes and the terminator stay in, but the code size is split off into its own
    // field.
    EXPECT_EQ(layout.lzwSubBlocks, bytesOf({0x02, 0x4C, 0x01, 0x00}));
    EXPECT_TRUE(layout.transparentFlag);
    EXPECT_EQ(layout.transparentIndex, 1);

    // Without a graphic control extension there is no transparency.
    std::vector<uint8_t> plain = concat({screen(0x80), kDescriptor, kImageData});
    // The same image without extensions, so the fields below must hold their defaults.
    const GIFFrameLayout opaque = GIFByteLayout::parseSingleFrame(plain);
    EXPECT_FALSE(opaque.transparentFlag);
    EXPECT_EQ(opaque.transparentIndex, 0);
}

} // namespace
} // namespace movlark
