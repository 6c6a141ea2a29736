#pragma once

#include "Types/Image.hpp"

#include <optional>
#include <vector>

namespace movlark {

// An 8-bit-deep gray picture held as doubles in 0...1 (byte / 255), rows from the top, for
// template matching. Luminance is Rec. 601 (0.299 R + 0.587 G + 0.114 B) of the premultiplied
// colour, which is the colour drawn over black: transparent pixels read as black.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<double> pixels; // width * height

    // The whole bitmap scaled into exactly width × height (aspect ratio not kept), area-averaged
    // when shrinking, bilinear when enlarging, then quantized to 8-bit steps. None when a size is
    // not positive or the bitmap is null.
    static std::optional<GrayImage> create(const Image& bitmap, int width, int height);

    // The bitmap's luminance at its own size, not quantized: the common start when one bitmap is
    // needed at many sizes. None for a null bitmap.
    static std::optional<GrayImage> luminance(const Image& bitmap);

    // This picture scaled into width × height as create() does (quantized unless `quantize` is
    // false, for an intermediate step). None when a size is not positive.
    std::optional<GrayImage> resampled(int width, int height, bool quantize = true) const;

    double at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

} // namespace movlark
