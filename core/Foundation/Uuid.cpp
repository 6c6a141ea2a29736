/*
 * Builds UUID text from sixteen random bytes, and checks the shape of such text without looking at
 * its version or variant digits.
 */
#include "Foundation/Uuid.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sys/random.h>

namespace movlark {

std::string makeUUIDString() {
    std::array<uint8_t, 16> b{};
    std::size_t got = 0;
    // getrandom() may deliver fewer bytes than asked, so each pass continues at `got`; an error
    // ends the loop and the fallback refills all sixteen bytes.
    while (got < b.size()) {
        ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < b.size()) {
        std::random_device rd;
        for (auto& byte : b) byte = static_cast<uint8_t>(rd());
    }
    // Forces the version and variant bits: a random 0xAB here becomes 0x4B, and 0xFF in b[8]
    // becomes 0xBF.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

bool isUUIDString(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace movlark
