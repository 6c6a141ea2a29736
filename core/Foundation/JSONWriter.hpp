#pragma once

#include "Foundation/JSONValue.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace movlark {

// The two layouts in which the server writes JSON. Both sort object members by key (byte
// order) at every level, escape "/" as "\/", write whole numbers without a fraction and other
// numbers in the shortest form that reads back to the same double.
enum class JSONLayout {
    compact, // the wire: no white space between tokens
    pretty,  // tool results: one member or element per line, two-space indent, "key" : value
};

// Writing fails only for a number that is not finite (NaN or an infinity).
class JSONWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace JSONWriter {

// The value as JSON text. Throws JSONWriteError when it holds a non-finite number. Text that is
// not well-formed UTF-8 is written with U+FFFD in place of the ill-formed bytes.
std::string write(const JSONValue& value, JSONLayout layout);

// A JSON string literal, quotes included (slash escaped as everywhere in these layouts).
std::string quoted(std::string_view text);

// The contents of a JSON string literal without the quotes: quotation marks, backslashes and
// control characters escaped; with `escapeSlash` false the solidus is left as it is.
std::string escapedContents(std::string_view text, bool escapeSlash);

// A finite number in the layouts' form ("5", "-2", "0.1", "2.5", "1e+300"). Throws
// JSONWriteError when it is not finite.
std::string number(double value);

} // namespace JSONWriter
} // namespace movlark
