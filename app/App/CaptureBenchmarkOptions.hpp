#pragma once

#include "Types/Geometry.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// The capture benchmark's flags. For each prefix only the first argument carrying it counts.
struct CaptureBenchmarkOptions {
    static constexpr const char* kSecondsPrefix = "--uitesting-capture-benchmark=";
    static constexpr const char* kRegionPrefix = "--uitesting-capture-region=";
    static constexpr const char* kOutputPrefix = "--uitesting-capture-output=";

    double seconds = 0;                          // finite, > 0
    Rect region{100, 100, 800, 500};             // display-local points
    std::optional<std::filesystem::path> output; // a leading "~" is the home folder
    int fps = 30;

    // Some argument begins with "--uitesting-capture-benchmark=".
    static bool isRequested(const std::vector<std::string>& args);
    // None when the seconds flag is missing, or any given value is invalid (seconds not a finite
    // number above 0, a region parseRegion refuses, an empty output).
    static std::optional<CaptureBenchmarkOptions> parse(const std::vector<std::string>& args);
    // "x,y,width,height": exactly four comma-separated pieces, each a finite number once spaces
    // and tabs around it are trimmed; width and height above 0.
    static std::optional<Rect> parseRegion(std::string_view text);

    // Text forms of the start line: seconds as the shortest text that reads back the same, with
    // ".0" for whole numbers ("3.0", "0.25").
    static std::string formatSeconds(double seconds);
};

} // namespace movlark
