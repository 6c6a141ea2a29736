/*
 * Compares a file's leading bytes with four image signatures, answering false when readFileHead
 * returns nothing.
 */
#include "Library/ImageFileSignature.hpp"

#include "Foundation/FileBytes.hpp"

#include <string_view>

namespace movlark {

bool looksLikeImageFile(const std::filesystem::path& file) {
    const std::optional<std::vector<uint8_t>> head = readFileHead(file, 12);
    if (!head) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(head->data()), head->size());
    // The size test must come before substr, which throws when fewer than 8 bytes were read.
    return bytes.starts_with("GIF8") || bytes.starts_with("\x89PNG") || bytes.starts_with("\xFF\xD8\xFF") ||
           (bytes.size() == 12 && bytes.starts_with("RIFF") && bytes.substr(8) == "WEBP");
}

} // namespace movlark
