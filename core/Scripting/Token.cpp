/*
 * Gives each kind of token its readable text through a visitor that needs an overload for every
 * alternative of the variant.
 */
#include "Scripting/Token.hpp"

#include "Platform/ScriptText.hpp"

namespace movlark {

std::string Token::debugDescription() const {
    struct Describe {
        std::string operator()(const Word& t) const { return t.text; }
        std::string operator()(const String& t) const { return "\"" + t.text + "\""; }
        // Prints the value and ignores `written`, so 1e1 and 10, which compare equal, also read
        // the same.
        std::string operator()(const Number& t) const { return scripttext::formatNumber(t.value); }
        std::string operator()(const Variable& t) const { return "$" + t.name; }
        std::string operator()(const VariableIndex& t) const {
            return "$" + t.name + "[" + std::to_string(t.index) + "]";
        }
        std::string operator()(const Newline& t) const { return "[line " + std::to_string(t.line) + "]"; }
    };
    return std::visit(Describe{}, value);
}

} // namespace movlark
