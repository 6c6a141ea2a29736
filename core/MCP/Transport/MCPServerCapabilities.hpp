#pragma once

#include "Foundation/JSONValue.hpp"

namespace movlark {

// The feature groups announced by "initialize".
struct MCPServerCapabilities {
    bool tools = true;
    bool resources = true;

    // {"resources": {}, "tools": {}} for the groups that are on; {} when both are off.
    JSONValue asJSON() const {
        JSONValue::Object groups;
        if (tools) groups.emplace("tools", JSONValue(JSONValue::Object{}));
        if (resources) groups.emplace("resources", JSONValue(JSONValue::Object{}));
        return JSONValue(std::move(groups));
    }
};

} // namespace movlark
