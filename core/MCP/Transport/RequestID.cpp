/*
 * Reads an identifier from a parsed JSON value and gives it back as a token or value, branching on
 * which variant alternative is held.
 */
#include "MCP/Transport/RequestID.hpp"

#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"

#include <cmath>

namespace movlark {

std::optional<std::int64_t> RequestID::number() const {
    if (const auto* n = std::get_if<std::int64_t>(&value_)) return *n;
    return std::nullopt;
}

std::string RequestID::toJSON() const {
    if (const auto* n = std::get_if<std::int64_t>(&value_)) return std::to_string(*n);
    // Not an integer means text, the variant's only other alternative, so the pointer is never
    // null.
    return JSONWriter::quoted(*string());
}

JSONValue RequestID::asJSON() const {
    if (const auto* n = std::get_if<std::int64_t>(&value_)) return JSONValue(*n);
    return JSONValue(*string());
}

RequestID RequestID::fromJSON(const JSONValue& value, std::optional<std::int64_t> exactInteger) {
    // Must come first: as a double, 9007199254740993 would become 9007199254740992.
    if (exactInteger) return RequestID(*exactInteger);
    if (std::optional<double> number = value.numberValue()) {
        // A whole number spelled with a fraction or exponent ("1.0", "1e3").
        constexpr double kLimit = 9223372036854775808.0;
        // The upper bound is exclusive because 2^63 itself would overflow the cast; 1e3 gives
        // 1000, while 1.5 falls through to the throw.
        if (std::isfinite(*number) && *number == std::trunc(*number) && *number >= -kLimit &&
            *number < kLimit)
            return RequestID(static_cast<std::int64_t>(*number));
    } else if (std::optional<std::string> text = value.stringValue()) {
        return RequestID(std::move(*text));
    }
    throw JSONReadError("RequestID must be string or integer");
}

} // namespace movlark
