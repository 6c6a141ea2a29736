#pragma once

#include "Types/Geometry.hpp"

namespace movlark {

// Places screen-space input events on a captured frame.
//
// Spaces: screen (points, origin top-left of the main display, y down — the space of mouse events);
// frame pixel (pixels, origin top-left of the frame image, y down); canvas (pixels, origin
// bottom-left of the frame image, y up — the space transforms draw in).
struct CoordinateMapper {
    Rect windowFrame;         // the captured area, in screen points
    double scaleFactor = 1.0; // frame pixels per screen point

    // All four edges count as inside.
    bool isInsideFrame(double screenX, double screenY) const {
        return windowFrame.x <= screenX && screenX <= windowFrame.x + windowFrame.width &&
               windowFrame.y <= screenY && screenY <= windowFrame.y + windowFrame.height;
    }
    // Unclamped and unrounded: points outside the frame map outside the image.
    Point screenToFramePixel(double screenX, double screenY) const {
        return {(screenX - windowFrame.x) * scaleFactor, (screenY - windowFrame.y) * scaleFactor};
    }
    // Frame pixel → canvas: flips y about the image height.
    static Point framePixelToContext(double pixelX, double pixelY, int imageHeight) {
        return {pixelX, imageHeight - pixelY};
    }
};

} // namespace movlark
