#pragma once

#include <string>
#include <string_view>

namespace movlark {

struct VersionUtils {
    // True when `candidate` is a newer dotted version than `newerThan`; false when older or equal.
    // Each text becomes the list of its full-stop-separated pieces that are whole signed 64-bit
    // decimal numbers ("+"/"-" allowed); every other piece is dropped and the rest move up, so
    // "1.0.0-beta" reads as 1.0 and "v2.0" as 0. Missing positions read as 0. Never fails.
    static bool isVersion(std::string_view candidate, std::string_view newerThan);

    // The key that requests to the vendor's web services carry in "X-API-Key". It is not part of
    // the source: MOVLARK_API_KEY in the environment wins, else the key given to the build
    // (MOVLARK_INTERNAL_API_KEY at configure time), else empty. Never write it to a log.
    static std::string internalAPIKey();
};

} // namespace movlark
