/*
 * Converts idle strategies to text and back; parsing tries each listed strategy, so one missing
 * from `allIdleStrategies` would never be recognised.
 */
#include "Processing/IdleStrategy.hpp"

namespace movlark {

std::string_view rawValue(IdleStrategy strategy) {
    switch (strategy) {
    case IdleStrategy::cut:
        return "cut";
    case IdleStrategy::ramp:
        return "ramp";
    case IdleStrategy::fade:
        return "fade";
    }
    // A value outside the enumerators gets an empty view.
    return {};
}

std::optional<IdleStrategy> idleStrategyFromRawValue(std::string_view text) {
    for (IdleStrategy strategy : allIdleStrategies)
        if (rawValue(strategy) == text) return strategy;
    return std::nullopt;
}

} // namespace movlark
