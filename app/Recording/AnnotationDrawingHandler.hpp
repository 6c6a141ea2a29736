#pragma once

#include "Processing/Annotation.hpp"
#include "Processing/AnnotationStyle.hpp"
#include "Processing/AnnotationTool.hpp"
#include "Types/Geometry.hpp"

#include <optional>

namespace movlark {

// Turns points of the selection overlay (bottom-left origin, y up) into coordinates normalised
// to the recorded region (top-left origin, y down) and a finished drag into an Annotation.
// Main thread only.
class AnnotationDrawingHandler {
public:
    struct InProgressAnnotation {
        AnnotationTool tool = AnnotationTool::arrow;
        AnnotationStyle style;
        Point startPoint;   // normalised
        Point currentPoint; // normalised
    };

    // Drags shorter than this (normalised units) draw nothing.
    static constexpr double kMinimumDragDistance = 0.01;

    std::optional<InProgressAnnotation> inProgress;
    // The recorded region in the overlay's view coordinates.
    Rect captureRegion;

    // (0, 0) when the region has no area; no clamping.
    Point normalize(Point point) const;
    // Completes the drag in progress (clearing it): none without one, or for a drag shorter than
    // kMinimumDragDistance (except with the text tool); otherwise a new annotation with a fresh
    // id, starting at `timestamp`.
    std::optional<Annotation> finishDraw(Point at, double timestamp);
};

} // namespace movlark
