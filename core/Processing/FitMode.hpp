#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

// How SizeFitter brings an image to an exact size.
enum class FitMode {
    contain, // "contain": scale to fit inside, pad the rest
    cover,   // "cover": scale to fill, crop the centred overflow
    stretch, // "stretch": scale each axis on its own
};

inline constexpr std::array<FitMode, 3> allFitModes{FitMode::contain, FitMode::cover, FitMode::stretch};

std::string_view rawValue(FitMode mode);
// Exact, case-sensitive; none for any other text.
std::optional<FitMode> fitModeFromRawValue(std::string_view text);

} // namespace movlark
