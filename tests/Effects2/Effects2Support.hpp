#pragma once

#include "Platform/Canvas.hpp"
#include "Types/Image.hpp"
#include "Types/TimestampedFrame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace movlark::test {

// Opaque colours the effects are drawn with and checked against.
inline constexpr Color kWhite{1, 1, 1, 1};
inline constexpr Color kBlack{0, 0, 0, 1};
inline constexpr Color kRed{1, 0, 0, 1};
inline constexpr Color kGreen{0, 1, 0, 1};
inline constexpr Color kBlue{0, 0, 1, 1};

// Straight 8-bit colour of one pixel (the images here are opaque unless a test says otherwise).
struct RGBA {
    int r = 0, g = 0, b = 0, a = 0;
};

inline RGBA pixel(const Image& image, int x, int yFromTop) {
    auto [b, g, r, a] = image.pixelBGRA(x, yFromTop);
    return {r, g, b, a};
}

inline int byteOf(double component) {
    return static_cast<int>(std::lround(component * 255));
}

// Within `tolerance` per channel of the colour (alpha compared too).
inline ::testing::AssertionResult near(const RGBA& actual, const Color& expected, int tolerance = 1) {
    const RGBA want{byteOf(expected.red), byteOf(expected.green), byteOf(expected.blue),
                    byteOf(expected.alpha)};
    if (std::abs(actual.r - want.r) <= tolerance && std::abs(actual.g - want.g) <= tolerance &&
        std::abs(actual.b - want.b) <= tolerance && std::abs(actual.a - want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << actual.r << ", " << actual.g << ", " << actual.b << ", " << actual.a
           << ") is not within " << tolerance << " of (" << want.r << ", " << want.g << ", " << want.b << ", "
           << want.a << ")";
}

// An opaque image of one colour, with `draw` run over it (y-up canvas) when given.
inline Image solidImage(int width, int height, const Color& color,
                        const std::function<void(Canvas&)>& draw = {}) {
    std::optional<Canvas> canvas = Canvas::create(width, height);
    if (!canvas) return {};
    canvas->fillRect({0, 0, double(width), double(height)}, color);
    if (draw) draw(*canvas);
    return canvas->makeImage();
}

// `count` frames showing `image` at index / fps seconds, source times offset by `sourceBase`.
inline std::vector<TimestampedFrame> framesOf(const Image& image, int count, int fps, double sourceBase = 0) {
    std::vector<TimestampedFrame> frames;
    for (int i = 0; i < count; ++i)
        frames.emplace_back(image, double(i) / fps, sourceBase + double(i) / fps);
    return frames;
}

// Columns (or rows) whose pixels differ from `background` anywhere: the ink's extent.
struct InkBox {
    int left = -1, right = -1, top = -1, bottom = -1; // inclusive; -1 when there is no ink
    bool empty() const { return left < 0; }
};

inline InkBox inkBox(const Image& image, const std::function<bool(const RGBA&)>& isInk, int rowFrom = 0,
                     int rowTo = -1) {
    InkBox box;
    if (rowTo < 0) rowTo = image.height() - 1;
    for (int y = rowFrom; y <= rowTo; ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (!isInk(pixel(image, x, y))) continue;
            if (box.left < 0 || x < box.left) box.left = x;
            if (x > box.right) box.right = x;
            if (box.top < 0) box.top = y;
            box.bottom = y;
        }
    return box;
}

} // namespace movlark::test
