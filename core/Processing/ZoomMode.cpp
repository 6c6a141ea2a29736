/*
 * Turns a zoom mode into its text and back; the reverse way searches the list of modes, so each
 * name is written once.
 */
#include "Processing/ZoomMode.hpp"

namespace movlark {

std::string_view rawValue(ZoomMode value) {
    switch (value) {
    case ZoomMode::digital:
        return "digital";
    case ZoomMode::page:
        return "page";
    }
    return "digital";
}

template <> std::optional<ZoomMode> fromRawValue<ZoomMode>(std::string_view text) {
    for (ZoomMode value : allZoomModes)
        if (rawValue(value) == text) return value;
    return std::nullopt;
}

} // namespace movlark
