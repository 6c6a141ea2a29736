/*
 * Reads one request from JSON text and writes one back. Decoding parses the text under a limit on
 * the number of values, checks that it is an object, then picks out the known members. Integers
 * the parser read exactly travel beside the parsed values, so that an id keeps its precision. A
 * text over the limit still yields its id where possible, so that the refusal can name the
 * request.
 */
#include "MCP/Transport/MCPRequest.hpp"

#include "Foundation/JSONReader.hpp"
#include "Foundation/JSONWriter.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace movlark {

namespace {

// The names carry their article to fit the error sentences, as in "must be a string, not a
// number".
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
    // Reached only for a kind that has no case above.
    return "a value";
}

std::string requiredString(const JSONValue& message, std::string_view key) {
    const JSONValue* member = message.find(key);
    if (!member) throw JSONReadError("the request has no \"" + std::string(key) + "\" member");
    if (const std::string* text = member->stringPointer()) return *text;
    throw JSONReadError("\"" + std::string(key) + "\" must be a string, not " + kindName(member->kind()));
}

// The "id" member's value as an identifier, exact when its token was an integer.
RequestID readID(const JSONValue& id, const JSONReader::ExactIntegers& integers) {
    auto exact = integers.find("id");
    return RequestID::fromJSON(id, exact == integers.end() ? std::nullopt : std::optional<std::int64_t>(exact->second));
}

// The id of a request refused part way, when it was read and is a valid id.
std::optional<RequestID> idReadBefore(const JSONReader::LimitError& refusal, const JSONReader::ExactIntegers& integers) {
    auto id = refusal.topLevelScalars().find("id");
    // A null id counts as no id, as it does in decode.
    if (id == refusal.topLevelScalars().end() || id->second.isNull()) return std::nullopt;
    try {
        return readID(id->second, integers);
    } catch (const JSONReadError&) {
        // An id of an unusable type must not hide the refusal itself, which is then reported
        // without an id.
        return std::nullopt;
    }
}

} // namespace

MCPRequest MCPRequest::decode(std::string_view text, std::size_t maximumValues) {
    // Declared outside the try block because the catch clause needs the integers collected before
    // the parser stopped.
    JSONReader::ExactIntegers integers;
    JSONValue message;
    try {
        message = JSONReader::parse(text, &integers, JSONReader::Limits{maximumValues});
    } catch (const JSONReader::LimitError& refusal) {
        // Only the limit is translated; other read errors leave the parser as they are.
        throw MCPRequestTooLarge(refusal.what(), idReadBefore(refusal, integers));
    }
    if (!message.objectPointer())
        throw JSONReadError(std::string("expected one JSON object, found ") + kindName(message.kind()));
    MCPRequest request;
    request.jsonrpc = requiredString(message, "jsonrpc");
    request.method = requiredString(message, "method");
    if (const JSONValue* id = message.find("id"); id && !id->isNull()) request.id = readID(*id, integers);
    if (const JSONValue* params = message.find("params"); params && !params->isNull())
        request.params = *params;
    return request;
}

std::string MCPRequest::encode() const {
    // "id" brings a trailing comma because "jsonrpc" always follows:
    // {"id":7,"jsonrpc":"2.0","method":"ping"}.
    std::string out = "{";
    if (id) out += "\"id\":" + id->toJSON() + ",";
    out += "\"jsonrpc\":" + JSONWriter::quoted(jsonrpc);
    out += ",\"method\":" + JSONWriter::quoted(method);
    if (params) out += ",\"params\":" + JSONWriter::write(*params, JSONLayout::compact);
    out += "}";
    return out;
}

} // namespace movlark
