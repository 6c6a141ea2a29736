#include "Encoding/OutputFormatForFile.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace movlark {

OutputFormat outputFormatForFile(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (extension.empty()) return OutputFormat::gif;
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (OutputFormat candidate : allOutputFormats)
        if (fileExtension(candidate) == extension) return candidate;
    return OutputFormat::gif;
}

} // namespace movlark
