#pragma once

#include <array>
#include <optional>

namespace movlark {

// The frame rates the core library offers, by their number of frames per second.
enum class FrameRate { twelve = 12, twentyFour = 24, thirty = 30, sixty = 60 };

inline constexpr std::array<FrameRate, 4> allFrameRates = {FrameRate::twelve, FrameRate::twentyFour,
                                                           FrameRate::thirty, FrameRate::sixty};

constexpr int rawValue(FrameRate rate) {
    return static_cast<int>(rate);
}

// None for any number that is not one of the cases.
constexpr std::optional<FrameRate> frameRateFromRawValue(long long raw) {
    for (FrameRate rate : allFrameRates)
        if (rawValue(rate) == raw) return rate;
    return std::nullopt;
}

} // namespace movlark
