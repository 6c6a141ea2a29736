#pragma once

#include "Processing/HighlightStyle.hpp"
#include "Processing/ZoomMode.hpp"
#include "Types/Geometry.hpp"

#include <variant>

namespace movlark {

// A timed visual marker over an on-screen element, recorded while a demo script drives an
// application and drawn at render time: a highlight frame around the element (ElementHighlight)
// or a zoom toward it (ZoomTransform).
struct DemoVisualEvent {
    struct Highlight {
        HighlightStyle style = HighlightStyle::outline;
        friend bool operator==(const Highlight&, const Highlight&) = default;
    };
    // A zoom to `scale` (1.0 zooms back out).
    struct Zoom {
        double scale = 1;
        ZoomMode mode = ZoomMode::digital;
        friend bool operator==(const Zoom&, const Zoom&) = default;
    };
    using Kind = std::variant<Highlight, Zoom>;

    Kind kind;
    Rect screenRect;      // the element's frame in screen points (origin top-left, y down)
    double startTime = 0; // seconds on the segment's recording clock (the frames' timestamps)
    double duration = 0;  // seconds

    friend bool operator==(const DemoVisualEvent&, const DemoVisualEvent&) = default;
};

} // namespace movlark
