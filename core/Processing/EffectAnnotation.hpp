#pragma once

#include "Types/Geometry.hpp"

#include <variant>

namespace movlark {

// One timed visual effect of a recorded segment, drawn by the spotlight transform. Rectangles
// are in the recorded frame's pixels (origin top-left, y down).
struct EffectAnnotation {
    // Light the rectangle, dim the rest.
    struct Spotlight {
        Rect rect;
        friend bool operator==(const Spotlight&, const Spotlight&) = default;
    };
    // Move the lit rectangle from `from` to `to` over the effect's duration.
    struct SpotlightShift {
        Rect from;
        Rect to;
        friend bool operator==(const SpotlightShift&, const SpotlightShift&) = default;
    };
    // A dimming level: the opacity of black laid over the whole frame. No script statement makes
    // one; the spotlight transform accepts it.
    struct Dim {
        double level = 0;
        friend bool operator==(const Dim&, const Dim&) = default;
    };
    using Kind = std::variant<Spotlight, SpotlightShift, Dim>;

    Kind kind;
    double startTime = 0; // seconds on the segment's recording clock (the frames' timestamps)
    double duration = 0;  // seconds

    friend bool operator==(const EffectAnnotation&, const EffectAnnotation&) = default;
};

} // namespace movlark
