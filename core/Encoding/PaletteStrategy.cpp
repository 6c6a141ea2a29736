/*
 * Converts palette strategies to and from stored text; parsing compares against the same switch,
 * so the spellings stand in one place.
 */
#include "Encoding/PaletteStrategy.hpp"

namespace movlark {

std::string_view rawValue(PaletteStrategy strategy) {
    switch (strategy) {
    case PaletteStrategy::auto_:
        return "auto";
    case PaletteStrategy::global:
        return "global";
    case PaletteStrategy::perFrame:
        return "per-frame";
    }
    // Only a value outside the enum gets here.
    return "auto";
}

std::optional<PaletteStrategy> paletteStrategyFromRawValue(std::string_view raw) {
    for (PaletteStrategy strategy : allPaletteStrategies)
        if (rawValue(strategy) == raw) return strategy;
    return std::nullopt;
}

} // namespace movlark
