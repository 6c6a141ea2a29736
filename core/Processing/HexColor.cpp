/*
 * Reads a six-digit hex colour into channels from 0 to 1, checking the length before the digits.
 */
#include "Processing/HexColor.hpp"

#include <cstdint>

namespace movlark::HexColor {

namespace {

std::optional<uint32_t> parseHex(std::string_view text) {
    // The usual integer reading: one optional sign, then digits. For an unsigned number a minus
    // sign is only acceptable in front of zero.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    // A sign counts as one of the six characters: "+12345" reads as 0x012345, "-00000" as black,
    // and "-00001" is refused.
    if (negative && value != 0) return std::nullopt;
    // Nothing is lost in the narrowing, since parse lets exactly six characters through and the
    // value fits in 24 bits.
    return static_cast<uint32_t>(value);
}

} // namespace

std::optional<Color> parse(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    auto value = parseHex(text);
    if (!value) return std::nullopt;
    // Red is the top byte: "FF8000" splits into 255, 128 and 0, giving 1.0, about 0.502 and 0.0.
    return Color{static_cast<double>((*value >> 16) & 0xff) / 255.0,
                 static_cast<double>((*value >> 8) & 0xff) / 255.0,
                 static_cast<double>(*value & 0xff) / 255.0, 1.0};
}

} // namespace movlark::HexColor
