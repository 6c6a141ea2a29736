#pragma once

#include <cstdint>
#include <vector>

namespace movlark {

// The pieces of a one-image GIF file, as GIFByteLayout::parseSingleFrame takes it apart.
struct GIFFrameLayout {
    int64_t width = 0;               // logical screen width (bytes 6-7, little-endian)
    int64_t height = 0;              // logical screen height (bytes 8-9)
    std::vector<uint8_t> colorTable; // the global colour table, RGB, 3 × 2^(s+1) bytes
    uint8_t colorTableSizeBits = 0;  // s: the low 3 bits of the screen descriptor's packed byte
    uint8_t backgroundIndex = 0;
    uint8_t aspectRatio = 0;
    std::vector<uint8_t> imageDescriptor; // the 10 bytes from the 0x2C separator on
    uint8_t lzwMinimumCodeSize = 0;
    std::vector<uint8_t> lzwSubBlocks; // every data sub-block with its length byte, then 0x00
    bool transparentFlag = false;      // from the last graphic control extension before the image
    uint8_t transparentIndex = 0;
};

} // namespace movlark
