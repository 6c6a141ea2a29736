#include "CraftedFiles/CraftedImageFiles.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>

namespace movlark::CraftedImageFiles {

namespace {

void putU16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putU24(std::vector<uint8_t>& out, unsigned value) {
    putU16(out, value & 0xFFFF);
    out.push_back(static_cast<uint8_t>(value >> 16));
}

void putU32(std::vector<uint8_t>& out, unsigned value) {
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

// The LZW data of `pixels` zeros with a minimum code size of 2, coded greedily (each code the
// longest run in the table), clearing when the table is full.
std::vector<uint8_t> solidLZW(uint64_t pixels) {
    constexpr int kClear = 4, kEnd = 5, kMaxCode = 4095;
    std::vector<uint8_t> packed;
    uint32_t buffer = 0;
    int bits = 0, width = 3, next = kEnd + 1;
    auto emit = [&](int code) {
        buffer |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            packed.push_back(static_cast<uint8_t>(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
        if (next >= (1 << width) && code <= kMaxCode && width < 12) ++width;
    };
    std::array<int, 4096> extended{}; // code of "string of `code` + one more zero", 0 if none
    emit(kClear);
    int current = 0;
    for (uint64_t i = 1; i < pixels; ++i) {
        if (extended[current] != 0) {
            current = extended[current];
            continue;
        }
        emit(current);
        if (next >= kMaxCode) {
            emit(kClear);
            next = kEnd + 1;
            width = 3;
            extended.fill(0);
        } else {
            extended[current] = next++;
        }
        current = 0;
    }
    emit(current);
    emit(kEnd);
    if (bits > 0) packed.push_back(static_cast<uint8_t>(buffer & 0xFF));
    return packed;
}

// The header and logical screen of a GIF: `table` is the screen's flags byte, background,
// aspect and the global colour table.
std::vector<uint8_t> gifScreen(unsigned width, unsigned height, std::initializer_list<uint8_t> table) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    putU16(out, width);
    putU16(out, height);
    out.insert(out.end(), table);
    return out;
}

// An image descriptor at 0,0 without a local colour table.
void putImageAtOrigin(std::vector<uint8_t>& out, unsigned width, unsigned height) {
    out.push_back(0x2C);
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, width);
    putU16(out, height);
    out.push_back(0);
}

} // namespace

std::vector<uint8_t> webpAnimation(unsigned width, unsigned height, unsigned frames) {
    // Signature, 1×1 without alpha, then no transform, no colour cache, no meta codes and five
    // one-symbol prefix codes: every pixel is 0 and costs no bits.
    const uint8_t lossless[] = {0x2F, 0, 0, 0, 0, 0x88, 0x88, 0x08};
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    putU32(out, 4 + (8 + 10) + (8 + 6) + frames * (8 + 16 + 8 + sizeof lossless));
    out.insert(out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'});
    putU32(out, 10);
    out.insert(out.end(), {0x02, 0, 0, 0}); // the animation flag
    putU24(out, width - 1);
    putU24(out, height - 1);
    out.insert(out.end(), {'A', 'N', 'I', 'M'});
    putU32(out, 6);
    out.insert(out.end(), {0, 0, 0, 0, 0, 0}); // background, loop forever
    for (unsigned i = 0; i < frames; ++i) {
        out.insert(out.end(), {'A', 'N', 'M', 'F'});
        putU32(out, 16 + 8 + sizeof lossless);
        out.insert(out.end(), 12, 0); // at 0,0; 1×1
        putU24(out, 100);             // milliseconds
        out.push_back(0);
        out.insert(out.end(), {'V', 'P', '8', 'L'});
        putU32(out, sizeof lossless);
        out.insert(out.end(), std::begin(lossless), std::end(lossless));
    }
    return out;
}

std::vector<uint8_t> tinyGIF(unsigned screenWidth, unsigned screenHeight, unsigned imageWidth,
                             unsigned imageHeight) {
    // Two colours in the global table.
    std::vector<uint8_t> out = gifScreen(screenWidth, screenHeight, {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    putImageAtOrigin(out, imageWidth, imageHeight);
    out.insert(out.end(), {2, 2, 0x4C, 0x01, 0, 0x3B}); // codes 4 (clear), 1, 5 (end)
    return out;
}

std::vector<uint8_t> solidGIF(unsigned screenWidth, unsigned screenHeight, unsigned images,
                              unsigned imageWidth, unsigned imageHeight) {
    // Four colours in the global table.
    std::vector<uint8_t> out =
        gifScreen(screenWidth, screenHeight, {0x81, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0});
    const std::vector<uint8_t> data = solidLZW(uint64_t{imageWidth} * imageHeight);
    for (unsigned i = 0; i < images; ++i) {
        out.insert(out.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});
        putImageAtOrigin(out, imageWidth, imageHeight);
        out.push_back(2);
        for (std::size_t at = 0; at < data.size(); at += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    return out;
}

} // namespace movlark::CraftedImageFiles
