#pragma once

#include "Foundation/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace movlark {

// The identifier of a JSON-RPC request: a text or a signed 64-bit integer, echoed in its reply
// exactly in the form in which it came ("7" and 7 are different identifiers).
class RequestID {
public:
    enum class Kind { string, number };

    explicit RequestID(std::string text) : value_(std::move(text)) {}
    explicit RequestID(std::int64_t number) : value_(number) {}

    Kind kind() const { return value_.index() == 0 ? Kind::string : Kind::number; }
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    std::optional<std::int64_t> number() const;

    // The JSON token: an integer for the number case, a string literal for the text case.
    std::string toJSON() const;
    // As a JSONValue (the number case as a double: exact up to 2^53).
    JSONValue asJSON() const;

    // Reads an identifier: an integer first (the exact integer of the token when the reader saw
    // one, else a number that is whole and within range), then a text. Anything else throws
    // JSONReadError "RequestID must be string or integer".
    static RequestID fromJSON(const JSONValue& value, std::optional<std::int64_t> exactInteger);

    friend bool operator==(const RequestID&, const RequestID&) = default;

private:
    std::variant<std::string, std::int64_t> value_;
};

} // namespace movlark
