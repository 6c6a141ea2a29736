#pragma once

#include "Scripting/ScriptCommandSpec.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace movlark {

// The machine-readable description of the demo-script language. It describes the language for
// editors and assistants; the parser does not read it.
struct ScriptCommandManifest {
    int version = 1;
    std::vector<ScriptCommandSpec> commands;
    std::vector<std::string> keywords;

    // {"version", "commands": [{"name", "description", "args": [{"name", "type", "optional",
    // "choices"?}], "snippet"}], "keywords"}, members in that order.
    nlohmann::ordered_json toJSON() const;
    // The inverse of toJSON; throws nlohmann::json::exception on a missing or mistyped member.
    static ScriptCommandManifest fromJSON(const nlohmann::ordered_json& json);

    friend bool operator==(const ScriptCommandManifest&, const ScriptCommandManifest&) = default;
};

} // namespace movlark
