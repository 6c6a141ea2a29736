#pragma once

#include "Types/Geometry.hpp"
#include "Types/Image.hpp"

namespace movlark {

// Pictures of a pretend iOS Simulator for tests, benchmarks and the developer tool: a device
// screen with enough irregular structure for template matching (no text, so no fonts), and a
// Simulator-like window showing such a screen inside a bezel.
struct FakeSimulatorScreen {
    // The device's screen at `time` seconds, width × height device pixels: a home screen of
    // irregular coloured tiles over a gradient, and a progress bar that fills over two seconds.
    // Null when a size is not positive or too large.
    static Image devicePicture(int width, int height, double time);

    // A window windowWidth × windowHeight pixels: plain light background, a 28-pixel title bar,
    // a dark device body around `screenRect` and `screen` scaled into `screenRect` (pixels,
    // top-left origin, y down). Null when a size is not positive.
    static Image windowPicture(const Image& screen, int windowWidth, int windowHeight,
                               const Rect& screenRect);
};

} // namespace movlark
