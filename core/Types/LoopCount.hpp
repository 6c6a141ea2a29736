#pragma once

#include <array>
#include <optional>

namespace movlark {

// How many times an animation plays in total: 0 is endless.
enum class LoopCount { infinite = 0, once = 1, three = 3 };

inline constexpr std::array<LoopCount, 3> allLoopCounts = {LoopCount::infinite, LoopCount::once, LoopCount::three};

constexpr int rawValue(LoopCount count) {
    return static_cast<int>(count);
}

// None for any number that is not one of the cases (2 among them).
constexpr std::optional<LoopCount> loopCountFromRawValue(long long raw) {
    switch (raw) {
    case 0:
        return LoopCount::infinite;
    case 1:
        return LoopCount::once;
    case 3:
        return LoopCount::three;
    default:
        return std::nullopt;
    }
}

} // namespace movlark
