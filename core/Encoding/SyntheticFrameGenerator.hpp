#pragma once

#include "Types/Image.hpp"
#include "Types/TimestampedFrame.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace movlark {

// Deterministic test frames: the same pattern, size and index always give the same bytes.
// Drawing follows the canvas convention: origin at the bottom-left, y up; colour components in
// 0...1 become bytes as lround(c × 255), alpha is always 255.
struct SyntheticFrameGenerator {
    enum class Pattern {
        solid,    // the whole frame in one colour of `solidColors`, cycling with the index
        gradient, // vertical stripes across the hue circle, shifted 2° per frame
        noise,    // 16 × 16 blocks of pseudo-random colour, a different pattern per index
    };
    static constexpr std::array<Pattern, 3> allPatterns = {Pattern::solid, Pattern::gradient, Pattern::noise};

    struct Color {
        double red, green, blue; // 0...1
    };
    static constexpr std::array<Color, 8> solidColors = {{
        {0.9, 0.2, 0.2},
        {0.2, 0.7, 0.3},
        {0.2, 0.4, 0.9},
        {0.9, 0.8, 0.1},
        {0.8, 0.3, 0.8},
        {0.1, 0.8, 0.8},
        {0.9, 0.5, 0.1},
        {0.5, 0.5, 0.5},
    }};

    // `frameCount` frames at i / fps seconds (source timestamp the same, no duration). A negative
    // count gives no frames and an fps below 1 counts as 1. An index whose image cannot be made
    // (a size that is not positive, or too large) is skipped; later frames keep their own times.
    static std::vector<TimestampedFrame> generate(Pattern pattern, int width, int height, int frameCount,
                                                  int fps);

    // Frame `index` alone, tightly packed BGRA; a null image when the size is not positive or the
    // memory cannot be had.
    static Image makeFrame(Pattern pattern, int width, int height, int index);
};

std::string_view rawValue(SyntheticFrameGenerator::Pattern pattern); // "solid", "gradient", "noise"
// Exact, case-sensitive match; none for anything else.
std::optional<SyntheticFrameGenerator::Pattern> syntheticPatternFromRawValue(std::string_view raw);

} // namespace movlark
