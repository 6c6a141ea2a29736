#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace movlark {

// Expands the LZW-coded pixel data of one GIF image: the data sub-blocks (each a length byte and
// that many bytes, ended by a zero length) that follow the image's LZW minimum code size.
//
// Variable-length codes from minimum code size + 1 up to 12 bits, read least significant bit
// first; clear and end codes; a full table of 4096 entries keeps being used without new entries
// until the next clear code. Every string but a single byte has been written out in full before
// (a new string is the previous one and the next byte after it), so the table holds only where
// each string starts in the output and its length, and a string is copied from there, a word at
// a time, instead of walked byte by byte through its prefixes.
//
// The data is outside input and everything is checked: a sub-block cut short, data that ends
// (or an end code) before the pixels asked for, a code that is not in the table yet. Any of these
// fails the whole image. A clear code may come anywhere (every code stands for a whole string, so
// none is left unfinished), and a string that runs past the last pixel asked for is cut there.
class GIFLZWDecoder {
public:
    // `data` starts at the first sub-block's length byte. A missing zero-length terminator at the
    // very end of `data` counts as present (files cut right after their last sub-block are
    // common).
    GIFLZWDecoder(std::span<const uint8_t> data, int minimumCodeSize);

    // Writes the first out.size() pixels of the image (raster order of the stream). False when
    // the data cannot give that many.
    bool decode(std::span<uint8_t> out);

    // After decode() gave the image's last pixel: whether the rest of its sub-blocks is whole, up
    // to the zero-length terminator.
    bool skipToTerminator();

private:
    bool nextByte(uint8_t& byte);

    std::span<const uint8_t> data_;
    std::size_t position_ = 0;   // next byte of data_ to read
    std::size_t blockLeft_ = 0;  // bytes left in the current sub-block
    bool ended_ = false;         // the zero-length terminator was read
    int minimumCodeSize_ = 0;
    bool valid_ = false;

    // The length of the string `code` stands for (1 for a single byte).
    std::size_t lengthOf(int code, int clear) const { return code < clear ? 1 : length_[code]; }

    // Of the strings defined since the last clear code (codes above the end code): where each
    // starts in the output, and its length.
    uint32_t start_[4096];
    uint16_t length_[4096];
};

} // namespace movlark
