/*
 * Chooses an output format from the file's extension alone; the file is never opened.
 */
#include "Library/LibraryCopyFormat.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace movlark {

OutputFormat libraryCopyFormat(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // tolower is undefined for negative values, so each char passes as unsigned; ".PNG" becomes
    // ".png".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".png") return OutputFormat::apng;
    if (extension == ".mp4") return OutputFormat::mp4;
    if (extension == ".webp") return OutputFormat::webp;
    return OutputFormat::gif;
}

} // namespace movlark
