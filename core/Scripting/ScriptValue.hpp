#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace movlark {

// A statement argument as written in the script. Variables are carried unresolved and resolved
// against the run context only when the statement runs (ScriptContext::resolve).
struct ScriptValue {
    // A literal word or quoted text; "$name" references inside it are replaced when resolved.
    struct String {
        std::string text;
        friend bool operator==(const String&, const String&) = default;
    };
    struct Number {
        double value = 0;
        friend bool operator==(const Number&, const Number&) = default;
    };
    // "$name" (name without the dollar sign).
    struct Variable {
        std::string name;
        friend bool operator==(const Variable&, const Variable&) = default;
    };
    // "$name[N]": one element of a list variable.
    struct VariableIndex {
        std::string name;
        std::int64_t index = 0;
        friend bool operator==(const VariableIndex&, const VariableIndex&) = default;
    };

    std::variant<String, Number, Variable, VariableIndex> value;

    static ScriptValue string(std::string text) { return {String{std::move(text)}}; }
    static ScriptValue number(double value) { return {Number{value}}; }
    static ScriptValue variable(std::string name) { return {Variable{std::move(name)}}; }
    static ScriptValue variableIndex(std::string name, std::int64_t index) {
        return {VariableIndex{std::move(name), index}};
    }

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }

    // For diagnostics: "text" quoted, numbers in the language's form, $name, $name[N].
    std::string debugDescription() const;

    friend bool operator==(const ScriptValue&, const ScriptValue&) = default;
};

} // namespace movlark
