#pragma once

#include "Platform/ScriptText.hpp"

#include <string>
#include <string_view>

namespace movlark {

// The words for a frame rate, a duration or a size that cannot be used, shared by everything that takes
// one from a person or an assistant (the MCP tools, the script settings and statements), so that
// the same value is refused the same way wherever it is given.
namespace ArgumentTexts {

// The frame rates a recording takes: whole numbers, 1 to 120 a second.
inline constexpr int minimumFrameRate = 1;
inline constexpr int maximumFrameRate = 120;

// "fps must be a whole number of frames per second (got 2.5)"
inline std::string frameRateNotWhole(std::string_view got) {
    return "fps must be a whole number of frames per second (got " + std::string(got) + ")";
}

// "fps must be between 1 and 120 (got 0)"
inline std::string frameRateOutOfRange(std::string_view got) {
    return "fps must be between " + std::to_string(minimumFrameRate) + " and " +
           std::to_string(maximumFrameRate) + " (got " + std::string(got) + ")";
}

// "<key> must be greater than 0<unit> (got <value>)": a duration that would record nothing.
inline std::string notPositive(std::string_view key, double value, std::string_view unit) {
    return std::string(key) + " must be greater than 0" + std::string(unit) + " (got " +
           scripttext::formatNumber(value) + ")";
}

// "<key> must be at most <maximum><unit> (got <value>)"
inline std::string aboveMaximum(std::string_view key, double value, double maximum, std::string_view unit) {
    return std::string(key) + " must be at most " + scripttext::formatNumber(maximum) + std::string(unit) +
           " (got " + scripttext::formatNumber(value) + ")";
}

// "<what> must be positive (got <width>×<height>)": a region or crop of no area, which no
// capture can take. `what` is "width and height" or "crop width and height".
inline std::string sizeNotPositive(std::string_view what, double width, double height) {
    return std::string(what) + " must be positive (got " + scripttext::formatNumber(width) + "\u00D7" +
           scripttext::formatNumber(height) + ")";
}

} // namespace ArgumentTexts
} // namespace movlark
