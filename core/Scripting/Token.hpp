#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace movlark {

// One token of a demo script.
struct Token {
    // A run of characters up to the next blank that does not read as a number.
    struct Word {
        std::string text;
        friend bool operator==(const Word&, const Word&) = default;
    };
    // A double-quoted string, quotes removed and escapes applied.
    struct String {
        std::string text;
        friend bool operator==(const String&, const String&) = default;
    };
    // A word that reads as a number, and that word (empty for tokens made by hand). Two numbers
    // are equal by value: "1e1" and "10" are the same number.
    struct Number {
        double value = 0;
        std::string written;
        friend bool operator==(const Number& a, const Number& b) { return a.value == b.value; }
    };
    // "$name".
    struct Variable {
        std::string name;
        friend bool operator==(const Variable&, const Variable&) = default;
    };
    // "$name[N]".
    struct VariableIndex {
        std::string name;
        std::int64_t index = 0;
        friend bool operator==(const VariableIndex&, const VariableIndex&) = default;
    };
    // One per statement line, placed before that line's tokens.
    struct Newline {
        std::int64_t line = 0;
        friend bool operator==(const Newline&, const Newline&) = default;
    };

    std::variant<Word, String, Number, Variable, VariableIndex, Newline> value;

    template <class T> const T* as() const { return std::get_if<T>(&value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }

    static Token word(std::string text) { return {Word{std::move(text)}}; }
    static Token string(std::string text) { return {String{std::move(text)}}; }
    static Token number(double value, std::string written = {}) {
        return {Number{value, std::move(written)}};
    }
    static Token variable(std::string name) { return {Variable{std::move(name)}}; }
    static Token variableIndex(std::string name, std::int64_t index) {
        return {VariableIndex{std::move(name), index}};
    }
    static Token newline(std::int64_t line) { return {Newline{line}}; }

    // The readable form used for normalised statement texts: the word; the string between
    // double quotes (escapes not re-applied); the number in the language's canonical form
    // (3, -2, 0.5, inf, nan); "$name"; "$name[N]"; "[line N]".
    std::string debugDescription() const;

    friend bool operator==(const Token&, const Token&) = default;
};

} // namespace movlark
