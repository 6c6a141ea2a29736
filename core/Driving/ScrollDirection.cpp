/*
 * Turns scroll directions into their names and back; parsing compares against rawValue's own
 * results, so the two mappings cannot drift apart.
 */
#include "Driving/ScrollDirection.hpp"

namespace movlark {

std::string_view rawValue(ScrollDirection value) {
    switch (value) {
    case ScrollDirection::up:
        return "up";
    case ScrollDirection::down:
        return "down";
    case ScrollDirection::left:
        return "left";
    case ScrollDirection::right:
        return "right";
    }
    // Reached only by a value outside the four cases, such as a cast integer.
    return "up";
}

template <> std::optional<ScrollDirection> fromRawValue<ScrollDirection>(std::string_view text) {
    for (ScrollDirection value : allScrollDirections)
        if (rawValue(value) == text) return value;
    return std::nullopt;
}

} // namespace movlark
