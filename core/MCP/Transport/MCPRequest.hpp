#pragma once

#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/RequestID.hpp"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// A request text refused for its size before it was read whole (see MCPRequest::decode):
// what() says why; `id` is the request's id when it came before the point where reading stopped.
class MCPRequestTooLarge : public JSONReadError {
public:
    MCPRequestTooLarge(const std::string& what, std::optional<RequestID> id)
        : JSONReadError(what), id(std::move(id)) {}
    std::optional<RequestID> id;
};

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
    // Other members are ignored. Throws JSONReadError with the reader's description, or
    // MCPRequestTooLarge once the text holds more than `maximumValues` JSON values.
    static MCPRequest decode(std::string_view text,
                             std::size_t maximumValues = std::numeric_limits<std::size_t>::max());

    // Compact JSON ("id" and "params" only when present). Throws JSONWriteError for a
    // non-finite number in the params.
    std::string encode() const;
};

} // namespace movlark
