/*
 * Maps overlay points into the recorded region's unit square and turns a finished drag into an
 * annotation. The drag waits in the public inProgress, filled from outside, until finishDraw()
 * takes it.
 */
#include "Recording/AnnotationDrawingHandler.hpp"

#include "Foundation/Uuid.hpp"

#include <cmath>

namespace movlark {

Point AnnotationDrawingHandler::normalize(Point point) const {
    // Written as negated tests so that a NaN size is caught too.
    if (!(captureRegion.width > 0) || !(captureRegion.height > 0)) return {0, 0};
    // For a region at (100, 50) sized 200 × 100, the point (150, 125) gives (0.25, 0.25).
    return {(point.x - captureRegion.x) / captureRegion.width,
            1 - (point.y - captureRegion.y) / captureRegion.height};
}

std::optional<Annotation> AnnotationDrawingHandler::finishDraw(Point at, double timestamp) {
    if (!inProgress) return std::nullopt;
    const InProgressAnnotation drag = *inProgress;
    inProgress.reset();
    const Point end = normalize(at);
    if (drag.tool != AnnotationTool::text &&
        std::hypot(end.x - drag.startPoint.x, end.y - drag.startPoint.y) < kMinimumDragDistance)
        return std::nullopt;
    Annotation annotation;
    annotation.id = makeUUIDString();
    annotation.tool = drag.tool;
    annotation.startTime = timestamp;
    annotation.startPoint = drag.startPoint;
    annotation.endPoint = end;
    annotation.style = drag.style;
    return annotation;
}

} // namespace movlark
