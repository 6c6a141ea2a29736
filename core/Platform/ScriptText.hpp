#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text services for the script language and the effects that lay out text: decoding, line breaks,
// character classes, user-perceived characters (extended grapheme clusters), lower-casing, and reading and
// writing numbers exactly as the language does. Everything here is a pure function of its arguments.
namespace movlark::scripttext {

// UTF-8 to code points; malformed sequences become U+FFFD, one per bad byte.
std::u32string decodeUTF8(std::string_view utf8);
std::string encodeUTF8(std::u32string_view text);
bool isValidUTF8(std::string_view bytes);

// LF, VT, FF, CR, NEL, LS and PS: each ends a line by itself (CR LF is two line ends).
bool isNewline(char32_t c);
// Horizontal tab and the space separators (general category Zs).
bool isBlank(char32_t c);
// The Unicode White_Space property.
bool isWhiteSpace(char32_t c);
// General category L* or N*.
bool isLetterOrNumber(char32_t c);
// General category N* (decimal digits, letter numbers, other numbers).
bool isNumber(char32_t c);

// Splits at every newline character; "a\r\nb" gives "a", "", "b"; a trailing break gives a last
// empty piece; an empty text gives one empty piece.
std::vector<std::u32string> splitLines(std::u32string_view text);
std::vector<std::string> splitLines(std::string_view utf8);

// Removes blanks (isBlank) from both ends.
std::u32string trimBlanks(std::u32string_view text);

// Cluster boundaries as code-point offsets: {0, …, text.size()}; n clusters give n+1 entries.
std::vector<std::size_t> graphemeBoundaries(std::u32string_view text);
std::size_t graphemeCount(std::string_view utf8);
// The first `count` clusters (the whole text when it has fewer).
std::string graphemePrefix(std::string_view utf8, std::size_t count);
// Blanks appended (padRight) or prepended (padLeft) up to `width` clusters.
std::string padRight(std::string_view utf8, std::size_t width);
std::string padLeft(std::string_view utf8, std::size_t width);

// Full Unicode lower-casing (root locale).
std::string lowercased(std::string_view utf8);

// The whole text read as the C library's strtod reads it in the C locale: decimal with sign,
// fraction and exponent, hexadecimal "0x…", inf, infinity and nan in any case. No leading or
// trailing white space. A value that overflows, or underflows to zero, does not read.
std::optional<double> readNumber(std::string_view text);

// A number as the language writes it: a whole value within the 64-bit integer range without a
// fraction ("3", "-2"); otherwise the shortest text that reads back as the same double ("0.5",
// "1e+19"); "nan", "inf" and "-inf" for the special values.
std::string formatNumber(double value);

// Optional sign then one or more ASCII digits, nothing else, within the 64-bit range.
std::optional<std::int64_t> readInteger(std::string_view text);

} // namespace movlark::scripttext
