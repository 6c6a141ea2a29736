#pragma once

#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPError.hpp"
#include "MCP/Transport/RequestID.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// One reply. An absent id is omitted from the JSON, never written as null.
struct MCPResponse {
    std::string jsonrpc = "2.0";
    std::optional<RequestID> id;
    std::optional<JSONValue> result;
    std::optional<MCPError> error;

    MCPResponse() = default;
    MCPResponse(std::optional<RequestID> id, JSONValue result)
        : id(std::move(id)), result(std::move(result)) {}
    MCPResponse(std::optional<RequestID> id, MCPError error) : id(std::move(id)), error(std::move(error)) {}

    // The wire form: compact, members in key order ("error", "id", "jsonrpc", "result" as far
    // as present). Throws JSONWriteError when the result holds a non-finite number.
    std::string encode() const;
    // Reads what encode() writes. Throws JSONReadError.
    static MCPResponse decode(std::string_view text);
};

} // namespace movlark
