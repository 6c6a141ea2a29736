/*
 * Accepts an address only after three checks in turn: its bytes, its scheme, then what has to
 * follow that scheme.
 */
#include "Driving/InspectableURL.hpp"

namespace movlark {

namespace {
std::string lowerASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
} // namespace

bool isInspectableURL(const std::string& url) {
    // Unsigned, because a signed char would make UTF-8 bytes above 0x7F negative and fail the
    // first test.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string scheme = lowerASCII(url.substr(0, colon));
    const std::string rest = url.substr(colon + 1);
    if (scheme == "http" || scheme == "https") {
        // An authority with a host: "http://" and something that is not yet the path.
        if (!rest.starts_with("//") || rest.size() == 2) return false;
        const char first = rest[2];
        return first != '/' && first != '?' && first != '#';
    }
    if (scheme == "file") return rest.starts_with("/");
    if (scheme == "about" || scheme == "data") return !rest.empty();
    return false;
}

} // namespace movlark
