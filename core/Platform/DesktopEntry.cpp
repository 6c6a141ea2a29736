#include "Platform/DesktopEntry.hpp"

#include <cstdint>
#include <stdexcept>

namespace movlark::DesktopEntry {

namespace {

// Length of the well-formed UTF-8 sequence at text[at], or 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    std::size_t length = 0;
    uint32_t codePoint = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF) return 0;
    return length;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string execValue(std::string_view argument) {
    // First the Exec key's own quoting, then the key file's escapes over the result.
    std::string quoted = "\"";
    for (std::size_t at = 0; at < argument.size();) {
        const std::size_t length = utf8SequenceLength(argument, at);
        if (length == 0) throw std::invalid_argument("the path is not UTF-8 text");
        const char c = argument[at];
        if (length == 1) {
            const bool control = static_cast<uint8_t>(c) < 0x20 || c == 0x7F;
            if (control && c != '\n' && c != '\t' && c != '\r')
                throw std::invalid_argument("the path holds a control character");
            if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
            if (c == '%') quoted += '%';
        }
        quoted.append(argument.substr(at, length));
        at += length;
    }
    quoted += '"';

    std::string value;
    for (const char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

bool isHidden(std::string_view entryText) {
    bool inMainGroup = false;
    bool hidden = false;
    while (!entryText.empty()) {
        const auto end = entryText.find('\n');
        const std::string_view line = trimmed(entryText.substr(0, end));
        entryText.remove_prefix(end == std::string_view::npos ? entryText.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos) continue;
        if (trimmed(line.substr(0, equals)) != "Hidden") continue;
        // A later line of the same key wins, as key-file readers do.
        const std::string_view value = trimmed(line.substr(equals + 1));
        hidden = value == "true" || value == "1";
    }
    return hidden;
}

} // namespace movlark::DesktopEntry
