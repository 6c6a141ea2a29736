#pragma once

#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/ArgumentTexts.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// Reading tool arguments and writing tool schemas the way every tool family does: a member that
// is absent or of another JSON type counts as not given, and nothing is converted between types
// ("60" is no number, 1 is no boolean).
namespace ToolArguments {

inline std::optional<std::string> string(const JSONValue& params, std::string_view key) {
    const JSONValue* value = params.find(key);
    if (!value || !value->stringPointer()) return std::nullopt;
    return *value->stringPointer();
}

inline std::optional<double> number(const JSONValue& params, std::string_view key) {
    const JSONValue* value = params.find(key);
    return value ? value->numberValue() : std::nullopt;
}

inline std::optional<bool> boolean(const JSONValue& params, std::string_view key) {
    const JSONValue* value = params.find(key);
    return value ? value->boolValue() : std::nullopt;
}

// Refuses a duration-like argument that would hold a call for too long: "<key> must be at most
// <maximum><unit> (got <value>)", the style of the tools' other range errors. Values at or
// below the maximum (and NaN, which JSON cannot carry) pass.
inline void checkAtMost(std::string_view key, double value, double maximum, std::string_view unit) {
    if (value > maximum) throw MCPToolError(ArgumentTexts::aboveMaximum(key, value, maximum, unit));
}

// Refuses a duration-like argument of zero or less, which would record nothing: "<key> must be
// greater than 0<unit> (got <value>)". Shared by every recording tool, so that they agree.
inline void checkPositive(std::string_view key, double value, std::string_view unit) {
    if (!(value > 0)) throw MCPToolError(ArgumentTexts::notPositive(key, value, unit));
}

// {"type": type, "description": description}: every property of these schemas.
inline JSONValue property(const char* type, const char* description) {
    return JSONValue::object({{"type", type}, {"description", description}});
}

// {"type": "object", "properties": …} with "required" only when some are.
inline JSONValue objectSchema(JSONValue::Object properties, std::vector<std::string> required = {}) {
    JSONValue::Object schema{{"type", "object"}, {"properties", JSONValue(std::move(properties))}};
    if (!required.empty()) {
        JSONValue::Array names(required.begin(), required.end());
        schema.emplace("required", JSONValue(std::move(names)));
    }
    return JSONValue(std::move(schema));
}

} // namespace ToolArguments
} // namespace movlark
