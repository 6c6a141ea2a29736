#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>
#include <optional>

namespace movlark::CaptureGeometry {

// Pixels for a length in points: points × scale truncated toward zero, then rounded down to an
// even number (frames are encoded as 4:2:0 video later). 0 for anything not positive or finite.
int64_t evenPixelCount(double points, double scale);

// How a window recording is set up.
struct WindowPlan {
    // In the window's own space (points from the top-left of its frame); none: the whole window.
    std::optional<Rect> sourceRect;
    int64_t outputWidth = 0;
    int64_t outputHeight = 0;
    // The recorded area in global display points.
    Rect effectiveFrame;
    bool isCropped = false;
};

// A window source rectangle wins over a crop. The crop is given below the title bar, so it moves
// down by `titleBarHeight` (the window manager frame's top extent; 0 without a frame).
WindowPlan planWindowCapture(const Rect& windowFrame, double scale, double titleBarHeight,
                             const std::optional<Rect>& cropRect,
                             const std::optional<Rect>& windowSourceRect);

} // namespace movlark::CaptureGeometry
