/*
 * Gives script tests short builders for expected values, a one-line text form of a token list, and
 * a helper that turns an expected throw into a value to inspect. The PrintTo overloads stand in
 * `movlark`, not in the test namespace, because GoogleTest finds them by argument-dependent
 * lookup.
 */
#pragma once

#include "Scripting/LexResult.hpp"
#include "Driving/ScriptError.hpp"
#include "Scripting/ScriptInstruction.hpp"
#include "Scripting/ScriptValue.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace movlark {
// Readable failure messages.
inline void PrintTo(const ScriptError& error, std::ostream* os) {
    *os << error.errorDescription();
}
inline void PrintTo(const ScriptInstruction& instruction, std::ostream* os) {
    *os << instruction.debugDescription();
}
inline void PrintTo(const ScriptValue& value, std::ostream* os) {
    *os << value.debugDescription();
}
} // namespace movlark

namespace movlark::test {

inline ScriptValue S(std::string text) {
    return ScriptValue::string(std::move(text));
}
inline ScriptValue N(double value) {
    return ScriptValue::number(value);
}
inline ScriptValue V(std::string name) {
    return ScriptValue::variable(std::move(name));
}
inline ScriptValue VI(std::string name, std::int64_t index) {
    return ScriptValue::variableIndex(std::move(name), index);
}

// "line:column kind text" for every token, joined by " | ", e.g. "3:6 num 1".
inline std::string describeTokens(const LexResult& result) {
    std::string out;
    for (const auto& located : result.tokens) {
        const Token& t = located.token;
        // The last label is a fallback: a token kind missing from this chain would also show as
        // "nl".
        const char* kind = t.is<Token::Word>()            ? "word"
                           : t.is<Token::String>()        ? "str"
                           : t.is<Token::Number>()        ? "num"
                           : t.is<Token::Variable>()      ? "var"
                           : t.is<Token::VariableIndex>() ? "index"
                                                          : "nl";
        // Puts the separator between tokens only, so an empty token list gives an empty string.
        if (!out.empty()) out += " | ";
        out += std::to_string(located.line) + ":" + std::to_string(located.column) + " " + kind + " " +
               t.debugDescription();
    }
    return out;
}

// Runs `body`, expecting a ScriptError; returns it (or fails the test).
inline ScriptError expectScriptError(const std::function<void()>& body) {
    try {
        body();
    } catch (const ScriptError& error) {
        return error;
    }
    // ADD_FAILURE records the failure without leaving the function, and the fatal macros need a
    // void one. The error returned next only satisfies the return type; the test is already marked
    // failed. Exceptions of other types pass through to the caller.
    ADD_FAILURE() << "expected a ScriptError";
    return ScriptError::encodingFailed();
}

} // namespace movlark::test
