/*
 * Orders dotted version texts and supplies the API key for web requests. A comparison cuts both
 * texts at full stops into lists of signed 64-bit numbers, and the first position that differs
 * decides. The key is looked up anew on each call, and the functions share no state.
 */
#include "Types/VersionUtils.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#ifndef MOVLARK_BUILD_API_KEY
#define MOVLARK_BUILD_API_KEY ""
#endif

namespace movlark {

namespace {

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole piece as a signed 64-bit number: optional sign, then one or more ASCII digits, in range.
std::optional<int64_t> parsePiece(std::string_view piece) {
    std::string_view digits = piece;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDecimalDigit)) return std::nullopt;
    // from_chars takes a leading "-" but not a "+".
    std::string_view number = piece.front() == '+' ? digits : piece;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars reports a number beyond 64 bits through ec, so 9223372036854775808 drops the
    // piece instead of wrapping.
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

std::vector<int64_t> numericPieces(std::string_view version) {
    std::vector<int64_t> numbers;
    while (true) {
        std::size_t stop = version.find('.');
        std::string_view piece = version.substr(0, stop);
        if (auto number = parsePiece(piece)) numbers.push_back(*number);
        // Without a full stop, substr took the whole remainder, so the last piece is already
        // handled.
        if (stop == std::string_view::npos) break;
        version.remove_prefix(stop + 1);
    }
    return numbers;
}

} // namespace

bool VersionUtils::isVersion(std::string_view candidate, std::string_view newerThan) {
    std::vector<int64_t> a = numericPieces(candidate);
    std::vector<int64_t> b = numericPieces(newerThan);
    // 1.10 against 1.9 ties at 1, then 10 > 9 gives true; 1.0 against 1 pads with 0 and ends in
    // false.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        int64_t x = i < a.size() ? a[i] : 0;
        int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

std::string VersionUtils::internalAPIKey() {
    if (const char* fromEnvironment = std::getenv("MOVLARK_API_KEY"); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return MOVLARK_BUILD_API_KEY;
}

} // namespace movlark
