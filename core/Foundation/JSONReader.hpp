#pragma once

#include "Foundation/JSONValue.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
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

// Thrown by parse() when the text holds more values than its Limits allow. Reading stopped at
// the first value past the bound, so nothing beyond it was built and the rest of the text was not
// read (it may not even be JSON). `topLevelScalars` are the members of a top-level object read
// whole before the stop that are neither arrays nor objects (a request's "id", say): what a
// caller may still name when it refuses the text.
class LimitError : public JSONReadError {
public:
    LimitError(const std::string& what, JSONValue::Object topLevelScalars)
        : JSONReadError(what), topLevelScalars_(std::move(topLevelScalars)) {}
    const JSONValue::Object& topLevelScalars() const { return topLevelScalars_; }

private:
    JSONValue::Object topLevelScalars_;
};

// What one parse may build, beyond the depth bound below.
struct Limits {
    // Values of every kind: each array, object, element and member value counts one. A value
    // costs some tens of bytes whatever its text, so a text of tiny ones (`[{},{},…]`) costs
    // many times its size unless their number is bounded.
    std::size_t maximumValues = std::numeric_limits<std::size_t>::max();
};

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
// NaN). Throws JSONReadError, or LimitError past `limits`. When `topLevelIntegers` is given and
// the text is an object, it receives the exact integers of its direct members (also those read
// before a LimitError).
JSONValue parse(std::string_view text, ExactIntegers* topLevelIntegers = nullptr, const Limits& limits = {});

} // namespace JSONReader
} // namespace movlark
