#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace movlark {

// The value of one script variable.
struct ScriptVariableValue {
    // Written by `run` for "_exitcode" and "<name>_stderr".
    struct String {
        std::string text;
        friend bool operator==(const String&, const String&) = default;
    };
    // The standard-output lines of `run … as $name`.
    struct Lines {
        std::vector<std::string> lines;
        friend bool operator==(const Lines&, const Lines&) = default;
    };
    // A window number bound by `capture-window`, `target` or `browser`.
    struct WindowID {
        std::uint32_t id = 0;
        friend bool operator==(const WindowID&, const WindowID&) = default;
    };

    std::variant<String, Lines, WindowID> value;

    static ScriptVariableValue string(std::string text) { return {String{std::move(text)}}; }
    static ScriptVariableValue lines(std::vector<std::string> lines) { return {Lines{std::move(lines)}}; }
    static ScriptVariableValue windowID(std::uint32_t id) { return {WindowID{id}}; }

    // The whole value as text: lines joined by "\n" (none at the end), window numbers in decimal.
    std::string stringValue() const;
    // Line n: of a string its n-th piece between newline characters (CR LF leaves an empty piece
    // between them); of lines the n-th line; of a window number the number for n = 0 only.
    std::optional<std::string> lineAt(std::int64_t n) const;

    friend bool operator==(const ScriptVariableValue&, const ScriptVariableValue&) = default;
};

} // namespace movlark
