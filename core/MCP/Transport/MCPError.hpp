#pragma once

#include "Foundation/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace movlark {

// The JSON-RPC error object of a reply, and the failure value of reading a request.
struct MCPError {
    // The JSON-RPC 2.0 codes.
    static constexpr std::int64_t parseError = -32700;     // a line that does not read as a request
    static constexpr std::int64_t invalidRequest = -32600; // a request refused for its size
    static constexpr std::int64_t methodNotFound = -32601; // unregistered method or tool
    static constexpr std::int64_t invalidParams = -32602;  // missing "name"/"uri", unknown resource
    static constexpr std::int64_t internalError = -32603;  // a failing resource handler

    std::int64_t code = 0;
    std::string message;
    std::optional<JSONValue> data; // written only when present; the server never sets it

    MCPError() = default;
    MCPError(std::int64_t code, std::string message, std::optional<JSONValue> data = std::nullopt)
        : code(code), message(std::move(message)), data(std::move(data)) {}

    // Compact JSON with sorted members ("code", "data", "message"). Throws JSONWriteError when
    // `data` holds a non-finite number.
    std::string encode() const;
    // Reads what encode() writes ("code" and "message" required). Throws JSONReadError.
    static MCPError fromJSON(const JSONValue& value);

    friend bool operator==(const MCPError&, const MCPError&) = default;
};

} // namespace movlark
