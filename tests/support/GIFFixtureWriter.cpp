/*
 * Serialises a GIFFixture into the bytes of a GIF89a file, held in memory. bytes() appends the
 * header, the optional global table and then each image's blocks to one vector, so the order of
 * its calls is the file layout. Pixel indices pass through interlace() when asked for, then
 * literalLZW() and packCodes(), and are cut into length-prefixed sub-blocks last. Sizes that
 * cannot be written consistently raise std::invalid_argument.
 */
#include "support/GIFFixtureWriter.hpp"

#include <stdexcept>

namespace movlark::test {

namespace {

// GIF stores 16-bit fields low byte first, so 300 (0x012C) becomes 0x2C, 0x01. Higher bits are
// dropped.
void putU16(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Smallest s with 2^(s+1) >= entries; the table is padded to that size.
int tableSizeBits(std::size_t entries) {
    int bits = 0;
    // Five entries: 2 and 4 are too small, 8 fits, so the result is 2. Zero to two entries give 0.
    while ((std::size_t{2} << bits) < entries)
        ++bits;
    if (bits > 7) throw std::invalid_argument("a colour table holds at most 256 entries");
    return bits;
}

void putTable(std::vector<uint8_t>& out, const std::vector<std::array<uint8_t, 3>>& palette) {
    std::size_t size = std::size_t{2} << tableSizeBits(palette.size());
    for (std::size_t i = 0; i < size; ++i) {
        // A decoder reads as many entries as the size field announces, so three colours are
        // followed by one black entry to make four.
        std::array<uint8_t, 3> rgb = i < palette.size() ? palette[i] : std::array<uint8_t, 3>{0, 0, 0};
        out.insert(out.end(), rgb.begin(), rgb.end());
    }
}

// LZW with a minimum code size of 8 and 9-bit codes throughout: literals only, a clear code
// first and again before the decoder's table would reach 512 entries.
std::vector<uint8_t> packCodes(const std::vector<int>& codes) {
    std::vector<uint8_t> packed;
    uint32_t buffer = 0;
    int bits = 0;
    for (int code : codes) {
        // Codes are packed from the low bit up. At most 7 bits are left over from the previous
        // code, so the buffer holds 16 at most. Codes 256, 5 give 0x00 with one bit kept, then 1 |
        // 5 << 1 = 0x0B with two bits kept.
        buffer |= static_cast<uint32_t>(code & 0x1FF) << bits;
        bits += 9;
        while (bits >= 8) {
            packed.push_back(static_cast<uint8_t>(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) packed.push_back(static_cast<uint8_t>(buffer & 0xFF));
    return packed;
}

std::vector<uint8_t> literalLZW(const std::vector<uint8_t>& indices) {
    // The first free table entry is 258, and a decoder adds one per literal after the first: 250
    // literals fill 258 to 506, short of the 512 that would widen the codes.
    constexpr int kClear = 256, kEnd = 257, kLiteralsPerClear = 250;
    std::vector<int> codes;
    // Starting at the limit makes the first index emit a clear code.
    int sinceClear = kLiteralsPerClear;
    for (uint8_t index : indices) {
        if (sinceClear == kLiteralsPerClear) {
            codes.push_back(kClear);
            sinceClear = 0;
        }
        codes.push_back(index);
        ++sinceClear;
    }
    codes.push_back(kEnd);
    return packCodes(codes);
}

std::vector<uint8_t> interlace(const std::vector<uint8_t>& indices, int width, int height) {
    std::vector<uint8_t> out;
    out.reserve(indices.size());
    // Row order of the four GIF passes: a height of 5 gives rows 0, 4, 2, 1, 3. `indices` must
    // hold width × height values, which bytes() checks beforehand.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            out.insert(out.end(), indices.begin() + static_cast<std::ptrdiff_t>(y) * width,
                       indices.begin() + static_cast<std::ptrdiff_t>(y + 1) * width);
    return out;
}

} // namespace

GIFFixtureImage solidGIFImage(int left, int top, int width, int height, uint8_t index) {
    GIFFixtureImage image;
    image.left = left;
    image.top = top;
    image.width = width;
    image.height = height;
    image.indices.assign(static_cast<std::size_t>(width) * height, index);
    return image;
}

std::vector<uint8_t> GIFFixture::bytes() const {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    putU16(out, screenWidth);
    putU16(out, screenHeight);
    // Bit 7 announces a global table and the low three bits give its size: four colours make 0xF1.
    out.push_back(globalPalette.empty() ? 0x70
                                        : static_cast<uint8_t>(0xF0 | tableSizeBits(globalPalette.size())));
    out.push_back(0); // background index
    out.push_back(0); // aspect ratio
    if (!globalPalette.empty()) putTable(out, globalPalette);

    for (const GIFFixtureImage& image : images) {
        // Checked even when rawCodes will replace the indices.
        if (image.indices.size() != static_cast<std::size_t>(image.width) * image.height)
            throw std::invalid_argument("image indices do not match its size");
        if (image.hasControl) {
            out.insert(out.end(), {0x21, 0xF9, 0x04});
            // Disposal sits in bits 2 to 4 and the transparency flag in bit 0: disposal 1 with a
            // transparent index gives 0x05.
            out.push_back(
                static_cast<uint8_t>(((image.disposal & 7) << 2) | (image.transparentIndex ? 1 : 0)));
            putU16(out, image.delayCentiseconds);
            out.push_back(image.transparentIndex.value_or(0));
            out.push_back(0);
        }
        out.push_back(0x2C);
        putU16(out, image.left);
        putU16(out, image.top);
        putU16(out, image.width);
        putU16(out, image.height);
        // An interlaced image with a 256-colour local table ends up as 0x40 | 0x80 | 7 = 0xC7.
        uint8_t packed = image.interlaced ? 0x40 : 0x00;
        if (!image.localPalette.empty())
            packed |= static_cast<uint8_t>(0x80 | tableSizeBits(image.localPalette.size()));
        out.push_back(packed);
        if (!image.localPalette.empty()) putTable(out, image.localPalette);
        out.push_back(8); // minimum code size
        std::vector<uint8_t> data =
            !image.rawCodes.empty()
                ? packCodes(image.rawCodes)
                : literalLZW(image.interlaced ? interlace(image.indices, image.width, image.height)
                                              : image.indices);
        // A sub-block's length is one byte, so 600 bytes go out as 255, 255 and 90.
        for (std::size_t at = 0; at < data.size(); at += 255) {
            std::size_t n = std::min<std::size_t>(255, data.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        // The empty sub-block ends the image data; without it a decoder would read the next block
        // as more pixels.
        out.push_back(0);
    }
    if (trailer) out.push_back(0x3B);
    return out;
}

} // namespace movlark::test
