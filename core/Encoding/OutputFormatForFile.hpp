#pragma once

#include "Encoding/OutputFormat.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// The format of a file by its extension in any case (".png" and ".apng" are APNG); GIF for anything else. A
// file opened by name, or copied from the library, is then taken as its own kind of data.
OutputFormat outputFormatForFile(const std::filesystem::path& file);

// The format a file's extension names, in any case (".png" and ".apng" are APNG); none for any
// other extension.
std::optional<OutputFormat> outputFormatForExtension(const std::filesystem::path& file);

// The message for a format named `formatText` that contradicts what the output's extension names
// (both known formats, different): "Format 'gif' does not match the output 'x.mp4', which names
// mp4 data: <changeFormat> mp4 or give the output a .gif name". None when they agree or either
// names no known format. Scripts and the render tools refuse such an output before encoding.
std::optional<std::string> outputFormatMismatch(const std::string& formatText, const std::string& outputPath,
                                                std::string_view changeFormat = "set format");

// The message for an output whose extension names no format that can be written (".mov"); none
// for a known extension or a name without one.
std::optional<std::string> unsupportedOutputName(const std::string& outputPath);

// The kind of picture or recording data a file's extension names, in any case, by one name for
// all its spellings: "gif", "webp", "png" (also ".apng"), "jpeg" (".jpg", ".jpe"), "mp4" (".m4v"),
// "mov", "webm", "mkv", "avi", "tiff", "bmp", "heic", "avif"... None for an extension that names
// no such kind (".tmp", ".bin") and for a name without one: a file so named says nothing about
// what it holds.
std::optional<std::string> mediaKindForExtension(const std::filesystem::path& file);

// unsupportedOutputName's message, but only for an extension that names a recording or picture
// format which cannot be written as a recording (".mov", ".webm", ".jpg"): an output whose name
// names no such format (".tmp", none) holds whatever format was asked for.
std::optional<std::string> otherMediaOutputName(const std::string& outputPath);

} // namespace movlark
