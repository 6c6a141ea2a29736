#pragma once

#include "Processing/AnnotationStyle.hpp"
#include "Processing/AnnotationTool.hpp"
#include "Types/Geometry.hpp"

#include <optional>
#include <string>

namespace movlark {

// One drawing made over the capture region while recording. Points are normalised to the
// capture region (0...1 across and down, origin top-left, y down), so the drawing fits any
// output size. It is shown from `startTime` (seconds on the recording clock, pauses excluded)
// to the end of the recording.
struct Annotation {
    std::string id; // upper-case UUID text
    AnnotationTool tool = AnnotationTool::arrow;
    double startTime = 0;
    Point startPoint; // where the drag began
    Point endPoint;   // where the drag ended
    AnnotationStyle style;
    std::optional<std::string> text; // the label of a text annotation
};

} // namespace movlark
