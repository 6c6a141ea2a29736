/*
 * Renders a script argument as diagnostic text by visiting its variant; with one overload per
 * alternative, a newly added alternative fails to compile until it gets a form here.
 */
#include "Scripting/ScriptValue.hpp"

#include "Platform/ScriptText.hpp"

namespace movlark {

std::string ScriptValue::debugDescription() const {
    struct Describe {
        std::string operator()(const String& v) const { return "\"" + v.text + "\""; }
        std::string operator()(const Number& v) const { return scripttext::formatNumber(v.value); }
        std::string operator()(const Variable& v) const { return "$" + v.name; }
        std::string operator()(const VariableIndex& v) const {
            return "$" + v.name + "[" + std::to_string(v.index) + "]";
        }
    };
    return std::visit(Describe{}, value);
}

} // namespace movlark
