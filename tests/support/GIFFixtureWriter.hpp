#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace movlark::test {

// A tiny GIF writer for hand-made fixtures, independent of giflib and of our encoders: every
// field of the file is chosen by the test (disposal, transparency, positions, interlacing,
// local tables, missing control blocks, truncation). Pixel data is LZW-coded with literal codes
// only (a clear code before the code width would grow), which every decoder reads.
struct GIFFixtureImage {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices; // width × height, rows top to bottom (interlaced on writing)
    std::vector<std::array<uint8_t, 3>> localPalette; // empty: use the global table
    bool interlaced = false;
    bool hasControl = true; // write a graphic control extension before the image
    int disposal = 1;
    int delayCentiseconds = 10;
    std::optional<uint8_t> transparentIndex;
    // When set, these 9-bit codes are written as the image's data instead of its indices (to
    // make an image that does not decode).
    std::vector<int> rawCodes;
};

struct GIFFixture {
    int screenWidth = 0;
    int screenHeight = 0;
    std::vector<std::array<uint8_t, 3>> globalPalette; // empty: no global table
    std::vector<GIFFixtureImage> images;
    bool trailer = true;

    std::vector<uint8_t> bytes() const;
};

// A solid image of one index.
GIFFixtureImage solidGIFImage(int left, int top, int width, int height, uint8_t index);

} // namespace movlark::test
