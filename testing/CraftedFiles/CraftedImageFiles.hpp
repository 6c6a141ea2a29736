#pragma once

#include <cstdint>
#include <vector>

// Files crafted to cost a decoder as much as they can for their size: the tests check that each
// is refused or decoded within its budget, the benchmarks time the same bytes.
namespace movlark::CraftedImageFiles {

// An animated WebP of `frames` frames on a canvas of any size, each frame a 1×1 lossless picture
// at the top left (40 bytes a frame) shown for 100 ms.
std::vector<uint8_t> webpAnimation(unsigned width, unsigned height, unsigned frames);

// A GIF declaring a screen and one image of any size with almost no data behind them (a clear
// code, one pixel, the end code).
std::vector<uint8_t> tinyGIF(unsigned screenWidth, unsigned screenHeight, unsigned imageWidth,
                             unsigned imageHeight);

// A GIF of `images` images of one colour at the top left of the screen, each LZW-coded as tightly
// as the format allows (about 1500 pixels a byte), so that every pixel must be expanded.
std::vector<uint8_t> solidGIF(unsigned screenWidth, unsigned screenHeight, unsigned images,
                              unsigned imageWidth, unsigned imageHeight);

} // namespace movlark::CraftedImageFiles
