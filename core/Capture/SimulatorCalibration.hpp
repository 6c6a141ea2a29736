#pragma once

#include "Types/Geometry.hpp"

namespace movlark {

// Where a device's screen sits inside the Simulator window, found by template matching.
struct SimulatorCalibration {
    // The device screen in window points: origin at the window's top-left corner, y down.
    Rect screenRect;
    // Window points per device pixel: the screen is zoom × screenshot width points wide.
    double zoom = 0;
    // The match score of screenRect, −1...1 (Pearson correlation).
    double confidence = 0;

    // The screen point (global display points) of a device framebuffer pixel, given the window's
    // frame on screen. Not clamped: the caller checks it against the window.
    Point screenPoint(Point devicePixel, const Rect& windowFrame) const {
        return {windowFrame.x + screenRect.x + zoom * devicePixel.x,
                windowFrame.y + screenRect.y + zoom * devicePixel.y};
    }

    friend bool operator==(const SimulatorCalibration&, const SimulatorCalibration&) = default;
};

} // namespace movlark
