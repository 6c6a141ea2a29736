/*
 * Converts click buttons to their names and back; parsing compares against the same names.
 */
#include "Driving/MouseButtonType.hpp"

namespace movlark {

std::string_view rawValue(MouseButtonType value) {
    switch (value) {
    case MouseButtonType::left:
        return "left";
    case MouseButtonType::right:
        return "right";
    }
    // Reached only by a value cast from outside the enumerators.
    return "left";
}

template <> std::optional<MouseButtonType> fromRawValue<MouseButtonType>(std::string_view text) {
    for (MouseButtonType value : allMouseButtonTypes)
        if (rawValue(value) == text) return value;
    return std::nullopt;
}

} // namespace movlark
