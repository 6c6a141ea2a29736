#pragma once

#include "Foundation/JSONValue.hpp"

#include <string>

namespace movlark {

// One tool as "tools/list" shows it: the registry key, the text shown to the assistant and a
// JSON Schema object for its arguments.
struct MCPToolDefinition {
    std::string name;
    std::string description;
    JSONValue inputSchema;

    MCPToolDefinition(std::string name, std::string description, JSONValue inputSchema)
        : name(std::move(name)), description(std::move(description)), inputSchema(std::move(inputSchema)) {}

    // {"description", "inputSchema" (unchanged), "name"}.
    JSONValue asJSON() const {
        return JSONValue::object(
            {{"name", name}, {"description", description}, {"inputSchema", inputSchema}});
    }
};

} // namespace movlark
