#include "Encoding/OutputFormatForFile.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace movlark {

std::optional<OutputFormat> outputFormatForExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (extension.empty()) return std::nullopt;
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (OutputFormat candidate : allOutputFormats)
        if (fileExtension(candidate) == extension) return candidate;
    // An APNG is a PNG file, but some name it for what it holds.
    if (extension == rawValue(OutputFormat::apng)) return OutputFormat::apng;
    return std::nullopt;
}

OutputFormat outputFormatForFile(const std::filesystem::path& file) {
    return outputFormatForExtension(file).value_or(OutputFormat::gif);
}

} // namespace movlark
