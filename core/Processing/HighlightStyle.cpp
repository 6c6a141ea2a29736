/*
 * Maps highlight styles to their text and back, the reverse searching the forward mapping so each
 * spelling is written once.
 */
#include "Processing/HighlightStyle.hpp"

namespace movlark {

std::string_view rawValue(HighlightStyle value) {
    switch (value) {
    case HighlightStyle::outline:
        return "outline";
    case HighlightStyle::glow:
        return "glow";
    case HighlightStyle::box:
        return "box";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "outline";
}

template <> std::optional<HighlightStyle> fromRawValue<HighlightStyle>(std::string_view text) {
    for (HighlightStyle value : allHighlightStyles)
        if (rawValue(value) == text) return value;
    return std::nullopt;
}

} // namespace movlark
