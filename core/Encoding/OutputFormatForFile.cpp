/*
 * Reads the extension of a file name and turns it into an output format, a media kind or an error
 * message. Both lookups go through one helper that removes the dot and the case, and the message
 * functions build on those lookups. A message function returns none when it has no objection, so a
 * returned value means the name is refused. Nothing here opens the file.
 */
#include "Encoding/OutputFormatForFile.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace movlark {

namespace {

// path::extension() keeps the dot, so "Clip.GIF" gives ".GIF" and then "gif". It is empty for
// "clip" and also for a file named just ".gif", and "clip." becomes empty once its dot is erased.
std::string lowerExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold in a non-ASCII name.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

} // namespace

std::optional<OutputFormat> outputFormatForExtension(const std::filesystem::path& file) {
    const std::string extension = lowerExtension(file);
    if (extension.empty()) return std::nullopt;
    // "x.png" matches here, since "png" is the APNG format's file extension; "x.apng" falls
    // through to the raw value test below.
    for (OutputFormat candidate : allOutputFormats)
        if (fileExtension(candidate) == extension) return candidate;
    // An APNG is a PNG file, but some name it for what it holds.
    if (extension == rawValue(OutputFormat::apng)) return OutputFormat::apng;
    return std::nullopt;
}

OutputFormat outputFormatForFile(const std::filesystem::path& file) {
    return outputFormatForExtension(file).value_or(OutputFormat::gif);
}

std::optional<std::string> outputFormatMismatch(const std::string& formatText, const std::string& outputPath,
                                                std::string_view changeFormat) {
    const std::optional<OutputFormat> format = outputFormatFromRawValue(formatText);
    const std::optional<OutputFormat> named = outputFormatForExtension(outputPath);
    // For "gif" and "a.png" the formats are gif and apng, so the text proposes either "apng" as
    // the format or a ".gif" name.
    if (!format || !named || *format == *named) return std::nullopt;
    return "Format '" + formatText + "' does not match the output '" + outputPath + "', which names " +
           std::string(rawValue(*named)) + " data: " + std::string(changeFormat) + " " +
           std::string(rawValue(*named)) + " or give the output a ." + std::string(fileExtension(*format)) +
           " name";
}

std::optional<std::string> unsupportedOutputName(const std::string& outputPath) {
    // Taken from the path again rather than from lowerExtension, so the message shows the dot and
    // the case as they were typed.
    const std::string extension = std::filesystem::path(outputPath).extension().string();
    if (extension.empty() || outputFormatForExtension(outputPath)) return std::nullopt;
    return "The output '" + outputPath + "' ends in " + extension +
           ", which names no format that can be written: give it a .gif, .webp, .png (or .apng) or .mp4 name";
}

std::optional<std::string> mediaKindForExtension(const std::filesystem::path& file) {
    // Spelling, then the kind it names.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kinds{{
        {"gif", "gif"},   {"webp", "webp"}, {"png", "png"},   {"apng", "png"},  {"jpg", "jpeg"},
        {"jpeg", "jpeg"}, {"jpe", "jpeg"},  {"jfif", "jpeg"}, {"mp4", "mp4"},   {"m4v", "mp4"},
        {"mov", "mov"},   {"qt", "mov"},    {"webm", "webm"}, {"mkv", "mkv"},   {"avi", "avi"},
        {"ogv", "ogv"},   {"mpg", "mpeg"},  {"mpeg", "mpeg"}, {"flv", "flv"},   {"wmv", "wmv"},
        {"3gp", "3gp"},   {"tif", "tiff"},  {"tiff", "tiff"}, {"bmp", "bmp"},   {"heic", "heic"},
        {"heif", "heic"}, {"avif", "avif"}, {"jxl", "jxl"},   {"ico", "ico"},   {"svg", "svg"},
    }};
    const std::string extension = lowerExtension(file);
    for (const auto& [spelling, kind] : kinds)
        if (extension == spelling) return std::string(kind);
    return std::nullopt;
}

std::optional<std::string> otherMediaOutputName(const std::string& outputPath) {
    // A writable kind such as "gif" passes this test and gets none from the call below, so a
    // message results only for kinds such as "mov".
    if (!mediaKindForExtension(outputPath)) return std::nullopt;
    return unsupportedOutputName(outputPath);
}

} // namespace movlark
