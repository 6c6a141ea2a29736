#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <variant>

namespace movlark {

// The one error of the script language and its engine (also raised by window management).
// It carries its case; what() and errorDescription() give the full message, bareMessage() the
// message without the "Line N: " prefix and without source text.
class ScriptError : public std::exception {
public:
    // A malformed statement; `source` is extra text shown on a second line, or empty.
    struct ParseError {
        std::int64_t line = 0;
        std::string message;
        std::string source;
        friend bool operator==(const ParseError&, const ParseError&) = default;
    };
    // The first word of a statement is no command.
    struct UnknownCommand {
        std::int64_t line = 0;
        std::string command;
        friend bool operator==(const UnknownCommand&, const UnknownCommand&) = default;
    };
    // A required argument is missing; `argument` describes what is required.
    struct MissingArgument {
        std::int64_t line = 0;
        std::string command;
        std::string argument;
        friend bool operator==(const MissingArgument&, const MissingArgument&) = default;
    };
    // A value not accepted for a setting or keyword; `value` may carry a hint after the value.
    struct InvalidValue {
        std::int64_t line = 0;
        std::string key;
        std::string value;
        friend bool operator==(const InvalidValue&, const InvalidValue&) = default;
    };
    // A "$name" reference to a variable that has no value (name without the dollar sign).
    struct UndefinedVariable {
        std::int64_t line = 0;
        std::string name;
        friend bool operator==(const UndefinedVariable&, const UndefinedVariable&) = default;
    };
    // Any failure while executing a statement.
    struct RuntimeError {
        std::int64_t line = 0;
        std::string message;
        friend bool operator==(const RuntimeError&, const RuntimeError&) = default;
    };
    // A missing system permission; the text says which and how to grant it. `line`: the
    // statement that needed it, 0 when none did (the run's preflight, a tool call).
    struct PermissionDenied {
        std::string text;
        std::int64_t line = 0;
        friend bool operator==(const PermissionDenied&, const PermissionDenied&) = default;
    };
    // Something the run needs is not there at all, with nothing to grant (no X display can be
    // reached): the text names it and the fix and is shown as it stands. `line` as for
    // PermissionDenied.
    struct Unavailable {
        std::string text;
        std::int64_t line = 0;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    // No window matches; the text says what was looked for. `line`: the statement that looked,
    // 0 outside a script run (a tool call, a lookup of its own).
    struct WindowNotFound {
        std::string text;
        std::int64_t line = 0;
        friend bool operator==(const WindowNotFound&, const WindowNotFound&) = default;
    };
    // The script file path that does not exist.
    struct FileNotFound {
        std::string path;
        friend bool operator==(const FileNotFound&, const FileNotFound&) = default;
    };
    // A shell command of `run` ended with a non-zero status.
    struct CommandFailed {
        std::int64_t line = 0;
        std::string command;
        std::int32_t exitCode = 0;
        std::string stderrText;
        friend bool operator==(const CommandFailed&, const CommandFailed&) = default;
    };
    // A shell command was stopped after `timeout` seconds.
    struct CommandTimeout {
        std::int64_t line = 0;
        std::string command;
        double timeout = 0;
        friend bool operator==(const CommandTimeout&, const CommandTimeout&) = default;
    };
    // A located error: line and column (from 1) and the statement text the column refers to.
    struct Annotated {
        std::shared_ptr<const ScriptError> error; // never null
        std::int64_t line = 0;
        std::int64_t column = 0;
        std::string sourceLine;
        friend bool operator==(const Annotated& a, const Annotated& b);
    };
    // Writing the output animation failed; `line` as for WindowNotFound.
    struct EncodingFailed {
        std::int64_t line = 0;
        friend bool operator==(const EncodingFailed&, const EncodingFailed&) = default;
    };

    using Case = std::variant<ParseError, UnknownCommand, MissingArgument, InvalidValue, UndefinedVariable,
                              RuntimeError, PermissionDenied, Unavailable, WindowNotFound, FileNotFound, CommandFailed,
                              CommandTimeout, Annotated, EncodingFailed>;

    ScriptError(Case value);

    static ScriptError parseError(std::int64_t line, std::string message, std::string source = {});
    static ScriptError unknownCommand(std::int64_t line, std::string command);
    static ScriptError missingArgument(std::int64_t line, std::string command, std::string argument);
    static ScriptError invalidValue(std::int64_t line, std::string key, std::string value);
    static ScriptError undefinedVariable(std::int64_t line, std::string name);
    static ScriptError runtimeError(std::int64_t line, std::string message);
    static ScriptError permissionDenied(std::string text);
    static ScriptError unavailable(std::string text);
    static ScriptError windowNotFound(std::string text);
    static ScriptError fileNotFound(std::string path);
    static ScriptError commandFailed(std::int64_t line, std::string command, std::int32_t exitCode,
                                     std::string stderrText);
    static ScriptError commandTimeout(std::int64_t line, std::string command, double timeout);
    static ScriptError annotated(ScriptError error, std::int64_t line, std::int64_t column,
                                 std::string sourceLine);
    static ScriptError encodingFailed();

    // The same error as raised by the statement on `line`: a case that names no line yet (line
    // 0, or a case raised outside the script such as a window lookup) gets that one; a located
    // error keeps its own.
    ScriptError atLine(std::int64_t line) const;

    const Case& value() const { return value_; }
    template <class T> const T* as() const { return std::get_if<T>(&value_); }
    template <class T> bool is() const { return std::holds_alternative<T>(value_); }

    // The full message (for `annotated` three lines joined by line feeds).
    const std::string& errorDescription() const { return description_; }
    // The message without the "Line N: " prefix and without source text.
    std::string bareMessage() const;
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const ScriptError& a, const ScriptError& b) { return a.value_ == b.value_; }

private:
    Case value_;
    std::string description_;
};

} // namespace movlark
