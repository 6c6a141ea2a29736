/*
 * Maps each annotation colour to its text name and its drawing components. The two switches hold
 * the data; the reverse lookup and the array form are derived from them, so they cannot drift
 * apart.
 */
#include "Processing/AnnotationColor.hpp"

namespace movlark {

std::string_view rawValue(AnnotationColor color) {
    switch (color) {
    case AnnotationColor::red:
        return "red";
    case AnnotationColor::blue:
        return "blue";
    case AnnotationColor::green:
        return "green";
    case AnnotationColor::yellow:
        return "yellow";
    case AnnotationColor::white:
        return "white";
    case AnnotationColor::black:
        return "black";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

// Searches allAnnotationColors, so a colour missing from that list could be named but not parsed
// back. "red" matches, "Red" gives none.
std::optional<AnnotationColor> annotationColorFromRawValue(std::string_view text) {
    for (AnnotationColor color : allAnnotationColors)
        if (rawValue(color) == text) return color;
    return std::nullopt;
}

Color colorOf(AnnotationColor color) {
    switch (color) {
    case AnnotationColor::red:
        return {1.0, 0.2, 0.2, 1.0};
    case AnnotationColor::blue:
        return {0.2, 0.5, 1.0, 1.0};
    case AnnotationColor::green:
        return {0.2, 0.8, 0.3, 1.0};
    case AnnotationColor::yellow:
        return {1.0, 0.85, 0.0, 1.0};
    case AnnotationColor::white:
        return {1.0, 1.0, 1.0, 1.0};
    case AnnotationColor::black:
        return {0.0, 0.0, 0.0, 1.0};
    }
    return {0.0, 0.0, 0.0, 1.0};
}

std::array<double, 4> rgbaComponents(AnnotationColor color) {
    const Color c = colorOf(color);
    return {c.red, c.green, c.blue, c.alpha};
}

} // namespace movlark
