#pragma once

#include "Platform/Canvas.hpp"
#include "Processing/Annotation.hpp"
#include "Types/Image.hpp"

#include <array>
#include <optional>
#include <vector>

namespace movlark::AnnotationRenderer {

// Burns the annotations visible at time `t` (startTime ≤ t), in list order, into the image.
// Returns the very same image when none is visible or no canvas can be made. Pure; safe to call
// from any thread.
Image renderAnnotations(const std::vector<Annotation>& annotations, double t, const Image& image);
// The same with every annotation, whatever its start time.
Image renderAll(const std::vector<Annotation>& annotations, const Image& image);

// The geometry the drawing uses, in canvas pixels (origin bottom-left, y up) of a
// width × height frame.

// A normalised point (top-left origin, y down) on the canvas.
Point canvasPoint(Point normalized, int width, int height);
// The two back corners of an arrow head at `end`, 30° either side of the shaft, reaching back
// min(0.3 × length, 5 × lineWidth); none for a zero-length arrow.
std::optional<std::array<Point, 2>> arrowHeadCorners(Point start, Point end, double lineWidth);
// The rectangle with corners `start` and `end`, whichever way it was dragged.
Rect rectangleBetween(Point start, Point end);
// "HelveticaNeue-Bold" at 3% of the frame width, kept within 14...40 pixels.
Font textFont(int width);
// The dark box behind a text label whose baseline starts at `start`: 6 pixels beside the line's
// typographic bounds and 4 above and below.
Rect textBackground(Point start, const TextMetrics& metrics);

} // namespace movlark::AnnotationRenderer
