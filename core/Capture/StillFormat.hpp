#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

// The file formats of stills.
enum class StillFormat { png, jpeg };

inline constexpr std::array<StillFormat, 2> allStillFormats{StillFormat::png, StillFormat::jpeg};

// "png", "jpeg".
constexpr std::string_view rawValue(StillFormat format) {
    return format == StillFormat::png ? "png" : "jpeg";
}

// Exactly "png" or "jpeg" (case-sensitive); anything else, "jpg" and "JPEG" among them, gives none.
constexpr std::optional<StillFormat> stillFormatFromRawValue(std::string_view raw) {
    for (StillFormat format : allStillFormats)
        if (rawValue(format) == raw) return format;
    return std::nullopt;
}

// "png", "jpg".
constexpr std::string_view fileExtension(StillFormat format) {
    return format == StillFormat::png ? "png" : "jpg";
}

} // namespace movlark
