/*
 * Converts bytes to Base64 text and back by packing each group into one 24-bit number, three bytes
 * on one side and four 6-bit alphabet indexes on the other. Both directions share kAlphabet, and
 * decode gives up at the first character that breaks the format.
 */
#include "Platform/Base64.hpp"

#include <cstdint>
#include <cstring>

namespace movlark::Base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string encode(std::string_view data) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        // Going through uint8_t keeps a negative char from sign-extending over the other bytes'
        // bits.
        const uint32_t n =
            (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8) | uint8_t(data[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    if (i + 1 == data.size()) {
        const uint32_t n = uint32_t(uint8_t(data[i])) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        const uint32_t n = (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        uint32_t n = 0;
        int padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int v;
            if (c == '=') {
                // Padding only in the last group's last two places.
                if (i + 4 != text.size() || j < 2) return std::nullopt;
                ++padding;
                v = 0;
            } else {
                if (padding) return std::nullopt;
                const char* at = std::strchr(kAlphabet, c);
                // strchr also finds the terminating NUL, which would otherwise pass as index 64.
                if (!at || c == '\0') return std::nullopt;
                v = int(at - kAlphabet);
            }
            n = (n << 6) | uint32_t(v);
        }
        out.push_back(uint8_t(n >> 16));
        // Each '=' stands for one missing byte: "TQ==" gives indexes 19 and 16, so n >> 16 is 77
        // and only that byte is kept.
        if (padding < 2) out.push_back(uint8_t(n >> 8));
        if (padding < 1) out.push_back(uint8_t(n));
    }
    return out;
}

std::string encode(const std::vector<uint8_t>& data) {
    return encode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

} // namespace movlark::Base64
