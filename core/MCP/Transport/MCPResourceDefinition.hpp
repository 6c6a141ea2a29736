#pragma once

#include "Foundation/JSONValue.hpp"

#include <string>

namespace movlark {

// One resource as "resources/list" shows it. `uri` is a fixed URI or a template holding a
// parameter in braces ("movlark://examples/{name}").
struct MCPResourceDefinition {
    std::string uri;
    std::string name;
    std::string description;
    std::string mimeType;

    MCPResourceDefinition(std::string uri, std::string name, std::string description, std::string mimeType)
        : uri(std::move(uri)), name(std::move(name)), description(std::move(description)),
          mimeType(std::move(mimeType)) {}

    JSONValue asJSON() const {
        return JSONValue::object(
            {{"uri", uri}, {"name", name}, {"description", description}, {"mimeType", mimeType}});
    }
};

} // namespace movlark
