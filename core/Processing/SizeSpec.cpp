/*
 * Reads a size in two stages: the text is cut at every "x", then both pieces go through a strict
 * integer reader. Form is checked before range, so "0xabc" is malformed, not non-positive.
 */
#include "Processing/SizeSpec.hpp"

#include "Processing/SizeSpecError.hpp"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

namespace {

// A signed decimal integer: an optional "+" or "-", then one or more ASCII digits, nothing else.
std::optional<int64_t> parseInteger(std::string_view piece) {
    bool negative = false;
    // from_chars takes no sign for an unsigned type, so one sign is split off first; a second, as
    // in "+-5", fails the digit check.
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    if (piece.empty()) return std::nullopt;
    for (char c : piece)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse the magnitude as unsigned so that the most negative value still fits.
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    // A magnitude beyond 64 bits sets ec, so a huge number is refused, not wrapped.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    constexpr uint64_t maxPositive = static_cast<uint64_t>(INT64_MAX);
    if (!negative) {
        if (magnitude > maxPositive) return std::nullopt;
        return static_cast<int64_t>(magnitude);
    }
    if (magnitude > maxPositive + 1) return std::nullopt;
    // 2^63 has no positive int64_t to negate, so this value is returned directly.
    if (magnitude == maxPositive + 1) return INT64_MIN;
    return -static_cast<int64_t>(magnitude);
}

} // namespace

SizeSpec SizeSpec::parse(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c == 'X') c = 'x';

    std::vector<std::string_view> pieces;
    // The pieces are views into `lowered`, which must stay alive and unchanged while they are
    // used.
    std::string_view rest = lowered;
    for (;;) {
        auto x = rest.find('x');
        pieces.push_back(rest.substr(0, x));
        if (x == std::string_view::npos) break;
        rest.remove_prefix(x + 1);
    }
    // "1x2x3" gives three pieces and "x5" an empty first one; both stop here.
    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty())
        throw SizeSpecError::malformed(std::string(text));

    auto width = parseInteger(pieces[0]);
    auto height = parseInteger(pieces[1]);
    if (!width || !height) throw SizeSpecError::malformed(std::string(text));
    if (*width < 1 || *height < 1) throw SizeSpecError::nonPositive(std::string(text));
    return {*width, *height};
}

} // namespace movlark
