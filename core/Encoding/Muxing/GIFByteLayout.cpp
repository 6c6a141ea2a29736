/*
 * Cuts a one-image GIF into the pieces of a GIFFrameLayout in one forward pass. After the fixed
 * header and the global colour table, a loop goes from block to block: extensions are stepped
 * over, with the transparency fields picked up on the way, and the first image ends the walk. Both
 * kinds of block rely on skipSubBlocks to find their end. Lengths are checked before the bytes are
 * read, and a failed check throws through fail().
 */
#include "Encoding/Muxing/GIFByteLayout.hpp"

#include "Encoding/Muxing/MuxError.hpp"

#include <cstdio>
#include <string>

namespace movlark::GIFByteLayout {

namespace {

[[noreturn]] void fail(const std::string& message) {
    throw MuxError::unexpectedLayout(message);
}

// Walks the data sub-blocks starting at `position` and returns the position just after the
// 0x00 terminator.
std::size_t skipSubBlocks(std::span<const uint8_t> bytes, std::size_t position, const char* missingLength,
                          const char* missingBody) {
    // A sub-block is a length byte followed by that many bytes: for 02 AA BB 00 at position 20,
    // the walk moves to 23, reads the 0 and returns 24. A body may end exactly where the data
    // ends; the next pass then fails for want of a length byte.
    const std::size_t n = bytes.size();
    for (;;) {
        if (position >= n) fail(missingLength);
        const std::size_t length = bytes[position];
        if (length == 0) return position + 1;
        if (position + 1 + length > n) fail(missingBody);
        position += 1 + length;
    }
}

std::string lowerHex(uint8_t byte) {
    // Holds at most two digits and the terminator. There is no zero padding, so the byte 5 gives
    // "5".
    char text[8];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(byte));
    return text;
}

} // namespace

GIFFrameLayout parseSingleFrame(std::span<const uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n < 6) fail("truncated before header");
    if (bytes[0] != 'G' || bytes[1] != 'I' || bytes[2] != 'F') fail("not a GIF");
    if (n < 13) fail("truncated before logical screen descriptor");
    const uint8_t packed = bytes[10];
    if ((packed & 0x80) == 0) fail("no global color table to relocate");
    const uint8_t sizeBits = packed & 0x07;
    // Three bytes per entry: sizeBits 0 gives 2 entries and 6 bytes, sizeBits 7 gives 256 entries
    // and 768 bytes.
    const std::size_t tableLength = 3u * (std::size_t{2} << sizeBits);
    if (n < 13 + tableLength) fail("truncated before global color table");

    GIFFrameLayout layout;
    // Low byte first: 0x40 0x01 reads as 64 + 256 = 320.
    layout.width = bytes[6] | (bytes[7] << 8);
    layout.height = bytes[8] | (bytes[9] << 8);
    layout.colorTableSizeBits = sizeBits;
    layout.backgroundIndex = bytes[11];
    layout.aspectRatio = bytes[12];
    layout.colorTable.assign(bytes.begin() + 13,
                             bytes.begin() + 13 + static_cast<std::ptrdiff_t>(tableLength));

    std::size_t p = 13 + tableLength;
    for (;;) {
        if (p >= n) fail("truncated before block introducer");
        const uint8_t introducer = bytes[p];
        if (introducer == 0x21) {
            if (p + 2 > n) fail("truncated before extension label");
            const uint8_t label = bytes[p + 1];
            // The first length byte follows the introducer and the label, so an extension can be
            // skipped whatever its label is.
            const std::size_t next = skipSubBlocks(bytes, p + 2, "truncated before sub-block length",
                                                   "truncated before sub-block body");
            if (label == 0xF9) {
                // Counted from p, the flags are at p + 3 and the transparent index at p + 6, after
                // two delay bytes. A later extension of this kind overwrites both fields.
                if (p + 7 >= n) fail("short graphic control extension");
                layout.transparentFlag = (bytes[p + 3] & 0x01) != 0;
                layout.transparentIndex = bytes[p + 6];
            }
            p = next;
        } else if (introducer == 0x2C) {
            if (p + 10 > n) fail("truncated before image descriptor");
            layout.imageDescriptor.assign(bytes.begin() + static_cast<std::ptrdiff_t>(p),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(p + 10));
            if (bytes[p + 9] & 0x80) fail("source frame already has a local color table");
            if (p + 10 >= n) fail("truncated before lzw minimum code size");
            // This byte sits between the ten descriptor bytes and the first sub-block, which is
            // why the data copied below starts at p + 11.
            layout.lzwMinimumCodeSize = bytes[p + 10];
            const std::size_t end = skipSubBlocks(bytes, p + 11, "truncated before lzw sub-block length",
                                                  "truncated before lzw sub-block body");
            layout.lzwSubBlocks.assign(bytes.begin() + static_cast<std::ptrdiff_t>(p + 11),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(end));
            return layout;
        } else {
            // A trailer met before an image ends up here too, so a GIF without an image is
            // rejected.
            fail("unexpected block introducer 0x" + lowerHex(introducer));
        }
    }
}

} // namespace movlark::GIFByteLayout
