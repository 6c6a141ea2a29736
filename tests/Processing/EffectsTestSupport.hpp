#pragma once

#include "Types/Image.hpp"
#include "Types/InputEvent.hpp"
#include "Types/TimestampedFrame.hpp"
#include "support/TestImages.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace movlark::effects_test {

// A width × height image of one opaque colour (B, G, R).
inline Image solidImage(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
    return test::solidBGRA(width, height, {blue, green, red, 255});
}

// Frames sharing one image at the given times.
inline std::vector<TimestampedFrame> framesAt(const Image& image, const std::vector<double>& times) {
    std::vector<TimestampedFrame> frames;
    for (double t : times)
        frames.emplace_back(image, t);
    return frames;
}

inline InputEvent mouseMove(double t, double x, double y) {
    return {InputEvent::MouseMove{x, y}, t};
}
inline InputEvent mouseDown(double t, double x, double y, MouseButton button = MouseButton::left) {
    return {InputEvent::MouseDown{x, y, button}, t};
}
inline InputEvent keyDown(double t, uint16_t code, uint64_t modifiers = 0) {
    return {InputEvent::KeyDown{code, modifiers}, t};
}

// True when two B, G, R, A pixels are within `tolerance` in every byte.
inline bool near(std::array<uint8_t, 4> a, std::array<uint8_t, 4> b, int tolerance = 2) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

} // namespace movlark::effects_test
