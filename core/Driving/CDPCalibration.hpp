#pragma once

#include "Types/Geometry.hpp"

#include <optional>

namespace movlark {

// How one browser window on screen relates to its page's CSS pixels. The page viewport is taken
// to span the window's full width from its left edge, with all browser chrome above it.
struct CDPCalibration {
    Rect windowFrame;           // screen points, top-left origin, y down
    double scale = 1;           // screen points per CSS pixel
    double contentTopInset = 0; // points from the window's top edge to the viewport's

    // From the page's outer width and height and inner height; none when the outer size or
    // the frame's width is not positive (or any number is not finite).
    static std::optional<CDPCalibration> make(const Rect& windowFrame, double outerWidth, double outerHeight,
                                              double innerHeight);

    // The viewport's rectangle on screen.
    Rect contentRect() const;
    // A page box (CSS pixels, viewport coordinates) on screen.
    Rect screenRect(const Rect& pageBox) const;

    friend bool operator==(const CDPCalibration&, const CDPCalibration&) = default;
};

} // namespace movlark
