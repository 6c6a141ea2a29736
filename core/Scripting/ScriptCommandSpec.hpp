#pragma once

#include "Scripting/ScriptArgSpec.hpp"

#include <string>
#include <vector>

namespace movlark {

// One command of the command manifest: its word, a one-line description, its documented
// arguments and an editor completion snippet (Language Server Protocol snippet syntax).
struct ScriptCommandSpec {
    std::string name;
    std::string description;
    std::vector<ScriptArgSpec> args;
    std::string snippet;

    friend bool operator==(const ScriptCommandSpec&, const ScriptCommandSpec&) = default;
};

} // namespace movlark
