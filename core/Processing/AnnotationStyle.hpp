#pragma once

#include "Processing/AnnotationColor.hpp"

namespace movlark {

// How an annotation is drawn. The line width is in output pixels and does not scale with the
// frame size.
struct AnnotationStyle {
    AnnotationColor color = AnnotationColor::red;
    double lineWidth = 3;
    friend bool operator==(const AnnotationStyle&, const AnnotationStyle&) = default;
};

} // namespace movlark
