#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace movlark {

// Which display a rectangle belongs to, and the backing scale (pixels per point) of a display.
// The displays come from the process's current DisplayProvider (Platform/DisplayProvider.hpp):
// the X server's RandR monitors, or a fixed list a test installed. Rectangles are in global
// display points (origin top-left of the main display, y downward). All operations are
// synchronous and may be called from any thread.
struct DisplayScale {
    // The scale used whenever no display or display mode is found.
    static constexpr double fallback = 1.0;

    struct DisplayBounds {
        uint32_t id = 0;
        Rect bounds;
    };

    // The display for `containing`: the first display that holds the whole rectangle, else the
    // one with the largest positive overlap (the earlier one on a tie), else the main display.
    // None only when there are no displays.
    static std::optional<uint32_t> displayID(const Rect& containing);

    // The same choice over the given displays, in their order, except that no overlap gives
    // no result (there is no main-display fallback) and an empty list gives none.
    static std::optional<uint32_t> selectDisplay(const std::vector<DisplayBounds>& from,
                                                 const Rect& containing);

    // The display's current mode's pixel width over its width in points; 1.0 when the display
    // is unknown, has no mode, or either width is not above zero.
    static double factor(uint32_t forDisplay);

    // factor(displayID(containing)), or 1.0 when there is no display.
    static double factor(const Rect& containing);

    // The factor of the display selectDisplay picks for `region` among the active displays; none
    // when no display overlaps it (there is no main-display fallback).
    static std::optional<double> regionFactor(const Rect& region);
};

} // namespace movlark
