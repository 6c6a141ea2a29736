#include "Library/ImageFileSignature.hpp"

#include <fstream>
#include <string_view>

namespace movlark {

bool looksLikeImageFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char head[12] = {};
    in.read(head, sizeof head);
    const std::string_view bytes(head, static_cast<std::size_t>(in.gcount()));
    return bytes.starts_with("GIF8") || bytes.starts_with("\x89PNG") || bytes.starts_with("\xFF\xD8\xFF") ||
           (bytes.size() == 12 && bytes.starts_with("RIFF") && bytes.substr(8) == "WEBP");
}

} // namespace movlark
