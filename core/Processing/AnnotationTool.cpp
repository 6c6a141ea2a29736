/*
 * Converts tools to and from their text names; the reverse lookup tries rawValue on each entry of
 * allAnnotationTools, so a new tool has to join that array to be found.
 */
#include "Processing/AnnotationTool.hpp"

namespace movlark {

std::string_view rawValue(AnnotationTool tool) {
    switch (tool) {
    case AnnotationTool::arrow:
        return "arrow";
    case AnnotationTool::rectangle:
        return "rectangle";
    case AnnotationTool::highlight:
        return "highlight";
    case AnnotationTool::text:
        return "text";
    }
    return {};
}

std::optional<AnnotationTool> annotationToolFromRawValue(std::string_view text) {
    for (AnnotationTool tool : allAnnotationTools)
        if (rawValue(tool) == text) return tool;
    return std::nullopt;
}

} // namespace movlark
