#pragma once

#include "Platform/Canvas.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

// The fixed colour set of annotations.
enum class AnnotationColor { red, blue, green, yellow, white, black };

inline constexpr std::array<AnnotationColor, 6> allAnnotationColors{
    AnnotationColor::red,    AnnotationColor::blue,  AnnotationColor::green,
    AnnotationColor::yellow, AnnotationColor::white, AnnotationColor::black};

std::string_view rawValue(AnnotationColor color);
// Exact, case-sensitive; none for any other text.
std::optional<AnnotationColor> annotationColorFromRawValue(std::string_view text);

// The colour as drawn (straight red, green, blue, alpha in 0...1), for canvases and, through
// rgbaComponents(), for the toolkit's colour buttons and live preview.
Color colorOf(AnnotationColor color);
std::array<double, 4> rgbaComponents(AnnotationColor color);

} // namespace movlark
