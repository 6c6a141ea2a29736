#pragma once

#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/RequestID.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// One request or notification as read from the wire. A message without an id is a
// notification.
struct MCPRequest {
    std::string jsonrpc;             // required; any text (not compared with "2.0")
    std::optional<RequestID> id;     // a JSON null counts as absent
    std::string method;              // required
    std::optional<JSONValue> params; // a JSON null counts as absent; any JSON type

    MCPRequest() = default;
    MCPRequest(std::string jsonrpc, std::optional<RequestID> id, std::string method,
               std::optional<JSONValue> params = std::nullopt)
        : jsonrpc(std::move(jsonrpc)), id(std::move(id)), method(std::move(method)),
          params(std::move(params)) {}

    // Reads one JSON text that must be exactly one object with string "jsonrpc" and "method".
    // Other members are ignored. Throws JSONReadError with the reader's description.
    static MCPRequest decode(std::string_view text);

    // Compact JSON ("id" and "params" only when present). Throws JSONWriteError for a
    // non-finite number in the params.
    std::string encode() const;
};

} // namespace movlark
