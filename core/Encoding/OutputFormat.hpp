#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

// The kinds of file the system writes. Settings, scripts and MCP payloads store the raw value.
enum class OutputFormat { gif, webp, apng, mp4 };

inline constexpr std::array<OutputFormat, 4> allOutputFormats = {OutputFormat::gif, OutputFormat::webp,
                                                                 OutputFormat::apng, OutputFormat::mp4};

// "gif", "webp", "apng", "mp4". The APNG format's raw value is "apng" while its files end in ".png".
std::string_view rawValue(OutputFormat format);
// Exact, case-sensitive match of a raw value; none for anything else ("png", "GIF").
std::optional<OutputFormat> outputFormatFromRawValue(std::string_view raw);

std::string_view label(OutputFormat format);         // "GIF", "WebP", "APNG", "MP4"
std::string_view fileExtension(OutputFormat format); // without the full stop
// The file's type as a MIME type, the identifier the clipboard and file dialogs use on Linux:
// "image/gif", "image/webp", "image/png" for APNG (an APNG is a PNG file, and readers that know no
// animation show its first frame), "video/mp4".
std::string_view utType(OutputFormat format);
bool isVideoFormat(OutputFormat format);
bool isImageSequenceFormat(OutputFormat format);
// Formats whose players honour short frame delays, unlike GIF's legacy minimum.
bool hasNoLegacyDelayFloor(OutputFormat format);
bool usesWebPEncoder(OutputFormat format);

} // namespace movlark
