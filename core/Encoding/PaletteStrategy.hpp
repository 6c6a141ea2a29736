#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

// The palette choice for GIF output. Persisted and parsed by its raw value.
enum class PaletteStrategy {
    auto_,    // "auto": split into scenes; each calm scene (≤ 512 sampled colours) shares a palette
    global,   // "global": one palette for all frames
    perFrame, // "per-frame": every frame gets its own palette from the GIF writer
};

inline constexpr std::array<PaletteStrategy, 3> allPaletteStrategies = {
    PaletteStrategy::auto_, PaletteStrategy::global, PaletteStrategy::perFrame};

std::string_view rawValue(PaletteStrategy strategy);
// Exactly "auto", "global" or "per-frame" (case-sensitive); none otherwise.
std::optional<PaletteStrategy> paletteStrategyFromRawValue(std::string_view raw);

} // namespace movlark
