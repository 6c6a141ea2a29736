/*
 * Turns a JSON-RPC error object into compact JSON text and reads one back from a parsed value. The
 * text is put together by hand so that the members come out in sorted order.
 */
#include "MCP/Transport/MCPError.hpp"

#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"

namespace movlark {

std::string MCPError::encode() const {
    // The code is always written first, so each later member can bring its own leading comma.
    std::string out = "{\"code\":" + std::to_string(code);
    if (data) out += ",\"data\":" + JSONWriter::write(*data, JSONLayout::compact);
    out += ",\"message\":" + JSONWriter::quoted(message) + "}";
    return out;
}

MCPError MCPError::fromJSON(const JSONValue& value) {
    std::optional<std::int64_t> code = value["code"] ? value["code"]->intValue() : std::nullopt;
    std::optional<std::string> message = value["message"] ? value["message"]->stringValue() : std::nullopt;
    if (!value.objectPointer() || !code || !message)
        throw JSONReadError("an error needs \"code\" and \"message\"");
    std::optional<JSONValue> data = value["data"];
    // A null "data" counts as absent, so an error encoded with a null value there reads back
    // without data.
    if (data && data->isNull()) data.reset();
    return MCPError(*code, std::move(*message), std::move(data));
}

} // namespace movlark
