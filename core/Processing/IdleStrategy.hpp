#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

// How InactivityCushion shortens an idle stretch.
enum class IdleStrategy {
    cut,  // "cut": one frame held for half a second
    ramp, // "ramp": up to ten samples of the stretch with growing delays
    fade, // "fade": a dip through black from the first to the last frame of the stretch
};

inline constexpr std::array<IdleStrategy, 3> allIdleStrategies{IdleStrategy::cut, IdleStrategy::ramp,
                                                               IdleStrategy::fade};

std::string_view rawValue(IdleStrategy strategy);
// Exact, case-sensitive; none for any other text.
std::optional<IdleStrategy> idleStrategyFromRawValue(std::string_view text);

} // namespace movlark
