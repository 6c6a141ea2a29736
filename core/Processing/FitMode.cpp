/*
 * Converts fit modes to and from text, with parsing built on rawValue so the names stand in one
 * place.
 */
#include "Processing/FitMode.hpp"

namespace movlark {

std::string_view rawValue(FitMode mode) {
    switch (mode) {
    case FitMode::contain:
        return "contain";
    case FitMode::cover:
        return "cover";
    case FitMode::stretch:
        return "stretch";
    }
    // Only for values outside the enumerators.
    return {};
}

std::optional<FitMode> fitModeFromRawValue(std::string_view text) {
    for (FitMode mode : allFitModes)
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

} // namespace movlark
