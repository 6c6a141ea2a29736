#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

// What an annotation draws.
enum class AnnotationTool { arrow, rectangle, highlight, text };

inline constexpr std::array<AnnotationTool, 4> allAnnotationTools{
    AnnotationTool::arrow, AnnotationTool::rectangle, AnnotationTool::highlight, AnnotationTool::text};

std::string_view rawValue(AnnotationTool tool);
// Exact, case-sensitive; none for any other text.
std::optional<AnnotationTool> annotationToolFromRawValue(std::string_view text);

} // namespace movlark
