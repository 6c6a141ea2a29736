#include "Platform/EchoedText.hpp"

namespace movlark {

namespace {

// The longest prefix of at most `bytes` bytes that ends between UTF-8 characters.
std::string_view characterPrefix(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    // Back off continuation bytes (10xxxxxx) so the cut never splits a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

std::string echoed(std::string_view text) {
    if (text.size() <= kEchoLimitBytes) return std::string(text);
    return std::string(characterPrefix(text, kEchoPrefixBytes)) + "… (" + std::to_string(text.size()) +
           " bytes)";
}

std::string clippedMessage(std::string_view message, std::size_t limit) {
    if (message.size() <= limit) return std::string(message);
    return std::string(characterPrefix(message, limit)) + "… (" + std::to_string(message.size()) +
           " bytes in all)";
}

} // namespace movlark
