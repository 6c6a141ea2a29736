#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace movlark::CaptureGeometry {

// Pixels for a length in points: points × scale truncated toward zero, then rounded down to an
// even number (frames are encoded as 4:2:0 video later). 0 for anything not positive or finite.
int64_t evenPixelCount(double points, double scale);

// The rows at the top of a window's captured picture that belong to its title bar.
// `managerExtents`: _NET_FRAME_EXTENTS (left, right, top, bottom), empty when absent; a window
// manager frame with a top extent is the title bar. Without one the window may draw its own:
// `clientTitleBarBottom` is the bottom of that title bar measured from the top of the window
// (its reserved top margin included), when it is known; otherwise only the reserved margin of
// `clientMargins` (_GTK_FRAME_EXTENTS, same order) is above the contents.
double titleBarHeight(std::span<const uint32_t> managerExtents, std::span<const uint32_t> clientMargins,
                      std::optional<double> clientTitleBarBottom);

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
