#pragma once

// Hand-made pictures for tests: pixel bytes given directly, in the Image's own order
// (B, G, R, A premultiplied, rows top to bottom).

#include "Types/Image.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace movlark::test {

// A picture whose pixel (x, y) is `pixelAt(x, y)`, as B, G, R, A.
inline Image makeImage(int width, int height,
                       const std::function<std::array<uint8_t, 4>(int x, int y)>& pixelAt) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::array<uint8_t, 4> p = pixelAt(x, y);
            std::copy(p.begin(), p.end(), pixels.begin() + (static_cast<std::ptrdiff_t>(y) * width + x) * 4);
        }
    return Image::adopt(width, height, std::move(pixels));
}

// A picture of one colour, given as B, G, R, A.
inline Image solidBGRA(int width, int height, std::array<uint8_t, 4> bgra) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        std::copy(bgra.begin(), bgra.end(), pixels.begin() + static_cast<std::ptrdiff_t>(i));
    return Image::adopt(width, height, std::move(pixels));
}

// A vertical bar `barWidth` wide at column `position` over a gradient, so that frames differ
// where the bar moves and are smooth elsewhere (what video encoders see on screen content).
inline Image barOverGradient(int width, int height, int position, int barWidth) {
    return makeImage(width, height, [&](int x, int y) -> std::array<uint8_t, 4> {
        if (x >= position && x < position + barWidth) return {20, 200, 40, 255};
        return {static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 3), static_cast<uint8_t>(255 - x), 255};
    });
}

} // namespace movlark::test
