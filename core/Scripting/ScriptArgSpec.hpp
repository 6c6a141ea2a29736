#pragma once

#include <optional>
#include <string>
#include <vector>

namespace movlark {

// One documented argument of a script command in the command manifest.
struct ScriptArgSpec {
    std::string name; // for keyword arguments the keyword itself ("continue", "as", …)
    std::string type; // "keyword", "string", "number", "int", "enum", "variable" or "hex"
    bool optional = false;
    std::optional<std::vector<std::string>> choices; // only for "enum"; left out of the JSON otherwise

    ScriptArgSpec(std::string name, std::string type, bool optional = false,
                  std::optional<std::vector<std::string>> choices = std::nullopt)
        : name(std::move(name)), type(std::move(type)), optional(optional), choices(std::move(choices)) {}

    friend bool operator==(const ScriptArgSpec&, const ScriptArgSpec&) = default;
};

} // namespace movlark
