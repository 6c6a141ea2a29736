#include "MCP/Transport/MCPRequest.hpp"

#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"

namespace movlark {

namespace {

const char* kindName(JSONValue::Kind kind) {
    switch (kind) {
    case JSONValue::Kind::string:
        return "a string";
    case JSONValue::Kind::number:
        return "a number";
    case JSONValue::Kind::boolean:
        return "a boolean";
    case JSONValue::Kind::array:
        return "an array";
    case JSONValue::Kind::object:
        return "an object";
    case JSONValue::Kind::null:
        return "null";
    }
    return "a value";
}

std::string requiredString(const JSONValue& message, std::string_view key) {
    const JSONValue* member = message.find(key);
    if (!member) throw JSONReadError("the request has no \"" + std::string(key) + "\" member");
    if (const std::string* text = member->stringPointer()) return *text;
    throw JSONReadError("\"" + std::string(key) + "\" must be a string, not " + kindName(member->kind()));
}

} // namespace

MCPRequest MCPRequest::decode(std::string_view text) {
    JSONReader::ExactIntegers integers;
    JSONValue message = JSONReader::parse(text, &integers);
    if (!message.objectPointer())
        throw JSONReadError(std::string("expected one JSON object, found ") + kindName(message.kind()));
    MCPRequest request;
    request.jsonrpc = requiredString(message, "jsonrpc");
    request.method = requiredString(message, "method");
    if (const JSONValue* id = message.find("id"); id && !id->isNull()) {
        auto exact = integers.find("id");
        request.id = RequestID::fromJSON(
            *id, exact == integers.end() ? std::nullopt : std::optional<std::int64_t>(exact->second));
    }
    if (const JSONValue* params = message.find("params"); params && !params->isNull())
        request.params = *params;
    return request;
}

std::string MCPRequest::encode() const {
    std::string out = "{";
    if (id) out += "\"id\":" + id->toJSON() + ",";
    out += "\"jsonrpc\":" + JSONWriter::quoted(jsonrpc);
    out += ",\"method\":" + JSONWriter::quoted(method);
    if (params) out += ",\"params\":" + JSONWriter::write(*params, JSONLayout::compact);
    out += "}";
    return out;
}

} // namespace movlark
