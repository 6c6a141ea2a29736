#pragma once

#include "Foundation/JSONValue.hpp"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace movlark {

// A text that does not read as the JSON expected; what() is the reader's description.
class JSONReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace JSONReader {

// Arrays and objects nested deeper than this are refused, so that one hostile line cannot
// exhaust the stack of whatever later walks the value.
inline constexpr int kMaximumDepth = 512;

// Members of the top-level object whose JSON token was an integer that fits in 64 signed bits,
// with that exact integer (JSONValue holds every number as a double, which cannot carry
// request identifiers above 2^53).
using ExactIntegers = std::map<std::string, std::int64_t, std::less<>>;

// Throws JSONReadError when `text` holds a NUL byte. nlohmann's lexer takes NUL for the end of
// its input, so whatever follows one would pass unread; no JSON text can hold a raw NUL (strings
// must escape it), so its presence is the parse error. Every nlohmann parse of outside text
// checks this first.
void refuseNulBytes(std::string_view text);

// Reads exactly one JSON text (strict: nothing but white space after it; no comments, no
// NaN). Throws JSONReadError. When `topLevelIntegers` is given and the text is an object, it
// receives the exact integers of its direct members.
JSONValue parse(std::string_view text, ExactIntegers* topLevelIntegers = nullptr);

} // namespace JSONReader
} // namespace movlark
