/*
 * Converts the chrome style to and from its text; parsing compares against rawValue, so both
 * directions agree.
 */
#include "Processing/FauxChromeStyle.hpp"

namespace movlark {

std::string_view rawValue(FauxChromeStyle value) {
    switch (value) {
    case FauxChromeStyle::faux:
        return "faux";
    case FauxChromeStyle::frameless:
        return "none";
    }
    // Reached only by a value outside the enumerators.
    return "none";
}

template <> std::optional<FauxChromeStyle> fromRawValue<FauxChromeStyle>(std::string_view text) {
    for (FauxChromeStyle value : allFauxChromeStyles)
        if (rawValue(value) == text) return value;
    return std::nullopt;
}

} // namespace movlark
