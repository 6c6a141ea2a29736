/*
 * Builds script errors and the texts they show. The static functions each fill one case of the
 * variant and hand it to the constructor, which composes the full description once by putting any
 * location in front of the case's bare message. atLine() copies the case, fills in a line that is
 * still 0 and constructs a new error, so the stored text keeps matching the stored case. An
 * annotated error wraps another one and adds the source statement with a caret under the column,
 * cut to an excerpt when the statement is long.
 */
#include "Driving/ScriptError.hpp"
#include "Types/Overload.hpp"

#include "Platform/EchoedText.hpp"
#include "Platform/ScriptText.hpp"

#include <algorithm>
#include <cmath>

namespace movlark {

namespace {

constexpr std::size_t stderrDetailLength = 200;

std::string linePrefix(std::int64_t line) {
    return "Line " + std::to_string(line) + ": ";
}

std::string lineText(std::int64_t line) {
    return line > 0 ? linePrefix(line) : std::string();
}

// Whole seconds, the fraction dropped; values without a whole-number form keep their number text.
std::string timeoutText(double timeout) {
    // The cast to long long is undefined for NaN, infinities and values out of range. The upper
    // limit is 2^63, which itself does not fit, hence the strict comparison. 2.9 becomes "2" and
    // 0.5 becomes "0".
    if (std::isfinite(timeout) && timeout > -9223372036854775808.0 && timeout < 9223372036854775808.0)
        return std::to_string(static_cast<long long>(std::trunc(timeout)));
    return scripttext::formatNumber(timeout);
}


// The statement as the caret line shows it. A long statement (a script may be one line of
// megabytes) is shown as the characters around the column, with "…" where text was left out.
struct SourceExcerpt {
    std::string text;
    std::size_t caretOffset = 0; // characters before the caret
};

// With up to 40 characters before the caret and 80 in all, a caret in the middle of a long
// statement has context on both sides.
constexpr std::size_t kExcerptCharactersBefore = 40;
constexpr std::size_t kExcerptCharacters = 80;

SourceExcerpt sourceExcerpt(const std::string& line, std::int64_t column) {
    // Columns count from 1. Zero or a negative column is taken as 1, so the subtraction cannot
    // wrap round in the unsigned type.
    const std::size_t caret = column > 1 ? static_cast<std::size_t>(column - 1) : 0;
    if (line.size() <= kEchoLimitBytes) return {line, caret};
    const std::u32string text = scripttext::decodeUTF8(line);
    const std::vector<std::size_t> bounds = scripttext::graphemeBoundaries(text);
    // The boundaries include the start and the end of the text, so n characters give n + 1 entries
    // and bounds[count] is a valid index.
    const std::size_t count = bounds.size() - 1;
    // Capped at the character count, so a column far past the end gives an empty slice instead of
    // an index out of range.
    const std::size_t first =
        std::min(count, caret > kExcerptCharactersBefore ? caret - kExcerptCharactersBefore : 0);
    const std::size_t last = std::min(count, first + kExcerptCharacters);
    SourceExcerpt excerpt;
    if (first > 0) excerpt.text = "…";
    excerpt.text +=
        scripttext::encodeUTF8(std::u32string_view(text).substr(bounds[first], bounds[last] - bounds[first]));
    if (last < count) excerpt.text += "…";
    // Counted from the start of the excerpt, with one more for a leading "…". Column 101 of a
    // 300-character statement over the limit: caret 100, first 60, last 140, offset 100 - 60 + 1 =
    // 41.
    excerpt.caretOffset = caret - first + (first > 0 ? 1 : 0);
    return excerpt;
}

} // namespace

// Compares the wrapped errors by value, recursively, so two annotations built separately can be
// equal. The pointers themselves are compared only when one of them is null.
bool operator==(const ScriptError::Annotated& a, const ScriptError::Annotated& b) {
    if (a.line != b.line || a.column != b.column || a.sourceLine != b.sourceLine) return false;
    if (!a.error || !b.error) return a.error == b.error;
    return *a.error == *b.error;
}

// value_ is set before the body runs, which bareMessage() relies on. Storing the text lets what()
// return a pointer that lives as long as the error and allocate nothing.
ScriptError::ScriptError(Case value) : value_(std::move(value)) {
    description_ = std::visit(Overload{
                                  [&](const ParseError& e) {
                                      std::string text = linePrefix(e.line) + e.message;
                                      if (!e.source.empty()) text += "\n  " + e.source;
                                      return text;
                                  },
                                  [&](const Annotated& e) {
                                      const SourceExcerpt excerpt = sourceExcerpt(e.sourceLine, e.column);
                                      std::string text = "Line " + std::to_string(e.line) + ", Col " +
                                                         std::to_string(e.column) + ": " + bareMessage() +
                                                         "\n  " + excerpt.text + "\n  ";
                                      // The statement and the caret line share a two-space indent,
                                      // so the offset alone places the caret: column 5 of a short
                                      // statement adds four spaces.
                                      text.append(excerpt.caretOffset, ' ');
                                      return text + "^";
                                  },
                                  // Raised outside a script these name no line.
                                  [&](const PermissionDenied& e) { return lineText(e.line) + bareMessage(); },
                                  [&](const Unavailable& e) { return lineText(e.line) + bareMessage(); },
                                  [&](const WindowNotFound& e) { return lineText(e.line) + bareMessage(); },
                                  [&](const FileNotFound&) { return bareMessage(); },
                                  [&](const EncodingFailed& e) { return lineText(e.line) + bareMessage(); },
                                  // Line 0 is no statement's: the window layer and the end of
                                  // a run raise errors before (or without) one, and the tools
                                  // outside scripts show them as they are.
                                  [&](const auto& e) { return lineText(e.line) + bareMessage(); },
                              },
                              value_);
}

ScriptError ScriptError::atLine(std::int64_t line) const {
    Case located = value_;
    std::visit(Overload{
                   [](Annotated&) {}, // carries the line and column where the text went wrong
                   [](FileNotFound&) {},
                   [&](auto& e) {
                       // A line already set stays, so calling this again further out does not move
                       // the error to another statement.
                       if (e.line == 0) e.line = line;
                   },
               },
               located);
    // Goes through the constructor because the description has to be composed again with the new
    // line.
    return ScriptError(std::move(located));
}

// Text from the script or system mostly passes through echoed(), while the messages of ParseError
// and RuntimeError are returned as given.
std::string ScriptError::bareMessage() const {
    return std::visit(
        Overload{
            [](const ParseError& e) { return e.message; },
            [](const UnknownCommand& e) { return "Unknown command '" + echoed(e.command) + "'"; },
            [](const MissingArgument& e) { return "'" + echoed(e.command) + "' requires " + e.argument; },
            [](const InvalidValue& e) {
                return "Invalid value '" + echoed(e.value) + "' for '" + echoed(e.key) + "'";
            },
            [](const UndefinedVariable& e) { return "Undefined variable '$" + echoed(e.name) + "'"; },
            [](const RuntimeError& e) { return e.message; },
            [](const PermissionDenied& e) { return "Permission denied: " + echoed(e.text); },
            [](const Unavailable& e) { return echoed(e.text); },
            [](const WindowNotFound& e) { return "Window not found: " + echoed(e.text); },
            [](const FileNotFound& e) { return "Script file not found: " + echoed(e.path); },
            [](const CommandFailed& e) {
                // With nothing on stderr the status stands in as the detail: "Command 'make'
                // failed (exit 2): exit code 2".
                std::string detail = e.stderrText.empty()
                                         ? "exit code " + std::to_string(e.exitCode)
                                         : scripttext::graphemePrefix(e.stderrText, stderrDetailLength);
                return "Command '" + echoed(e.command) + "' failed (exit " + std::to_string(e.exitCode) +
                       "): " + detail;
            },
            [](const CommandTimeout& e) {
                return "Command '" + echoed(e.command) + "' timed out after " + timeoutText(e.timeout) + "s";
            },
            // An annotation inside an annotation shows only the innermost message.
            [](const Annotated& e) { return e.error->bareMessage(); },
            [](const EncodingFailed&) { return std::string("GIF encoding failed"); },
        },
        value_);
}

ScriptError ScriptError::parseError(std::int64_t line, std::string message, std::string source) {
    return ScriptError(ParseError{line, std::move(message), std::move(source)});
}
ScriptError ScriptError::unknownCommand(std::int64_t line, std::string command) {
    return ScriptError(UnknownCommand{line, std::move(command)});
}
ScriptError ScriptError::missingArgument(std::int64_t line, std::string command, std::string argument) {
    return ScriptError(MissingArgument{line, std::move(command), std::move(argument)});
}
ScriptError ScriptError::invalidValue(std::int64_t line, std::string key, std::string value) {
    return ScriptError(InvalidValue{line, std::move(key), std::move(value)});
}
ScriptError ScriptError::undefinedVariable(std::int64_t line, std::string name) {
    return ScriptError(UndefinedVariable{line, std::move(name)});
}
ScriptError ScriptError::runtimeError(std::int64_t line, std::string message) {
    return ScriptError(RuntimeError{line, std::move(message)});
}
ScriptError ScriptError::permissionDenied(std::string text) {
    // No line is known here; 0 marks that, and atLine() can fill it in later.
    return ScriptError(PermissionDenied{std::move(text), 0});
}
ScriptError ScriptError::unavailable(std::string text) {
    return ScriptError(Unavailable{std::move(text), 0});
}
ScriptError ScriptError::windowNotFound(std::string text) {
    return ScriptError(WindowNotFound{std::move(text), 0});
}
ScriptError ScriptError::fileNotFound(std::string path) {
    return ScriptError(FileNotFound{std::move(path)});
}
ScriptError ScriptError::commandFailed(std::int64_t line, std::string command, std::int32_t exitCode,
                                       std::string stderrText) {
    return ScriptError(CommandFailed{line, std::move(command), exitCode, std::move(stderrText)});
}
ScriptError ScriptError::commandTimeout(std::int64_t line, std::string command, double timeout) {
    return ScriptError(CommandTimeout{line, std::move(command), timeout});
}
ScriptError ScriptError::annotated(ScriptError error, std::int64_t line, std::int64_t column,
                                   std::string sourceLine) {
    // Held by pointer because the variant is a member of ScriptError and cannot contain a whole
    // one. Copies of the annotation share the inner error, which is const.
    return ScriptError(Annotated{std::make_shared<const ScriptError>(std::move(error)), line, column,
                                 std::move(sourceLine)});
}
ScriptError ScriptError::encodingFailed() {
    // The line keeps its default of 0, so atLine() can still set it.
    return ScriptError(EncodingFailed{});
}

} // namespace movlark
