/*
 * Writes a reply as compact JSON and reads one back, leaving out members that are absent. Both
 * directions treat the id, result and error as independent: neither checks that exactly one of
 * result and error is present.
 */
#include "MCP/Transport/MCPResponse.hpp"

#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"

namespace movlark {

std::string MCPResponse::encode() const {
    std::string out = "{";
    // Members sorted before "jsonrpc" bring a trailing comma and "result" a leading one, so every
    // combination of absent members gives valid JSON.
    if (error) out += "\"error\":" + error->encode() + ",";
    if (id) out += "\"id\":" + id->toJSON() + ",";
    out += "\"jsonrpc\":" + JSONWriter::quoted(jsonrpc);
    if (result) out += ",\"result\":" + JSONWriter::write(*result, JSONLayout::compact);
    out += "}";
    return out;
}

MCPResponse MCPResponse::decode(std::string_view text) {
    JSONReader::ExactIntegers integers;
    JSONValue message = JSONReader::parse(text, &integers);
    const JSONValue* jsonrpc = message.find("jsonrpc");
    if (!jsonrpc || !jsonrpc->stringPointer()) throw JSONReadError("a response needs a string \"jsonrpc\"");
    MCPResponse response;
    response.jsonrpc = *jsonrpc->stringPointer();
    if (const JSONValue* id = message.find("id"); id && !id->isNull()) {
        // Uses the integer the parser read exactly, if there is one, instead of relying on the
        // general number value.
        auto exact = integers.find("id");
        response.id = RequestID::fromJSON(
            *id, exact == integers.end() ? std::nullopt : std::optional<std::int64_t>(exact->second));
    }
    // A null result counts as absent, so {"jsonrpc":"2.0","result":null} decodes to a response
    // without a result.
    if (const JSONValue* result = message.find("result"); result && !result->isNull())
        response.result = *result;
    if (const JSONValue* error = message.find("error"); error && !error->isNull())
        response.error = MCPError::fromJSON(*error);
    return response;
}

} // namespace movlark
