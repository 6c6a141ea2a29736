/*
 * Turns each kind of script failure into a value that carries its details and a finished message.
 * A factory puts the details into one case of a variant, and the constructor derives the
 * description from that case once, when the error is made. The wording itself comes from
 * bareMessage, which leaves out the position; the constructor adds the line, and for annotated
 * errors the column, source text and a caret. Keeping the two apart lets an annotation wrap
 * another error without repeating that error's own line prefix.
 */
#include "Scripting/ScriptError.hpp"

#include "Platform/ScriptText.hpp"

#include <cmath>

namespace movlark {

namespace {

// Upper limit passed to graphemePrefix, so that a command with long error output does not flood
// the message.
constexpr std::size_t stderrDetailLength = 200;

std::string linePrefix(std::int64_t line) {
    return "Line " + std::to_string(line) + ": ";
}

// Whole seconds, the fraction dropped; values without a whole-number form keep their number text.
std::string timeoutText(double timeout) {
    // Casting a double outside the range of long long is undefined, so the bounds of plus and
    // minus 2^63 are tested first; NaN and infinities also go to formatNumber. Within range 2.9
    // gives 2 and 0.5 gives 0.
    if (std::isfinite(timeout) && timeout > -9223372036854775808.0 && timeout < 9223372036854775808.0)
        return std::to_string(static_cast<long long>(std::trunc(timeout)));
    return scripttext::formatNumber(timeout);
}

// Merges several lambdas into one visitor whose call operators overload each other. A lambda
// naming a case exactly wins over a generic one taking auto, which is what makes a fallback branch
// possible.
template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

} // namespace

// Compares the wrapped errors by content. Comparing the shared pointers themselves would call two
// equal annotations different whenever they were made separately.
bool operator==(const ScriptError::Annotated& a, const ScriptError::Annotated& b) {
    if (a.line != b.line || a.column != b.column || a.sourceLine != b.sourceLine) return false;
    // With a null on either side the two are equal only if both are null; past this line both
    // pointers can be dereferenced.
    if (!a.error || !b.error) return a.error == b.error;
    return *a.error == *b.error;
}

ScriptError::ScriptError(Case value) : value_(std::move(value)) {
    description_ = std::visit(Overload{
                                  [&](const ParseError& e) {
                                      std::string text = linePrefix(e.line) + e.message;
                                      if (!e.source.empty()) text += "\n  " + e.source;
                                      return text;
                                  },
                                  [&](const Annotated& e) {
                                      std::string text = "Line " + std::to_string(e.line) + ", Col " +
                                                         std::to_string(e.column) + ": " + bareMessage() +
                                                         "\n  " + e.sourceLine + "\n  ";
                                      // Columns count from 1, so column 5 needs four spaces to put
                                      // the caret under the fifth character, after the same
                                      // two-space indent as the source line. The test keeps a
                                      // column of 0 or less from turning into a huge unsigned
                                      // count.
                                      if (e.column > 1)
                                          text.append(static_cast<std::size_t>(e.column - 1), ' ');
                                      return text + "^";
                                  },
                                  [&](const PermissionDenied&) { return bareMessage(); },
                                  [&](const WindowNotFound&) { return bareMessage(); },
                                  [&](const FileNotFound&) { return bareMessage(); },
                                  [&](const EncodingFailed&) { return bareMessage(); },
                                  [&](const auto& e) { return linePrefix(e.line) + bareMessage(); },
                              },
                              value_);
}

// Every branch has to return std::string, since std::visit demands one common type; that is why
// the fixed encoding text is wrapped explicitly. The annotated branch recurses and needs a
// non-null inner error, which the annotated factory supplies.
std::string ScriptError::bareMessage() const {
    return std::visit(
        Overload{
            [](const ParseError& e) { return e.message; },
            [](const UnknownCommand& e) { return "Unknown command '" + e.command + "'"; },
            [](const MissingArgument& e) { return "'" + e.command + "' requires " + e.argument; },
            [](const InvalidValue& e) { return "Invalid value '" + e.value + "' for '" + e.key + "'"; },
            [](const UndefinedVariable& e) { return "Undefined variable '$" + e.name + "'"; },
            [](const RuntimeError& e) { return e.message; },
            [](const PermissionDenied& e) { return "Permission denied: " + e.text; },
            [](const WindowNotFound& e) { return "Window not found: " + e.text; },
            [](const FileNotFound& e) { return "Script file not found: " + e.path; },
            [](const CommandFailed& e) {
                // A command that wrote nothing to stderr still gets a detail: exit code 2 reads
                // "failed (exit 2): exit code 2".
                std::string detail = e.stderrText.empty()
                                         ? "exit code " + std::to_string(e.exitCode)
                                         : scripttext::graphemePrefix(e.stderrText, stderrDetailLength);
                return "Command '" + e.command + "' failed (exit " + std::to_string(e.exitCode) +
                       "): " + detail;
            },
            [](const CommandTimeout& e) {
                return "Command '" + e.command + "' timed out after " + timeoutText(e.timeout) + "s";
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
    return ScriptError(PermissionDenied{std::move(text)});
}
ScriptError ScriptError::windowNotFound(std::string text) {
    return ScriptError(WindowNotFound{std::move(text)});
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
// The inner error sits behind a shared pointer because a case cannot contain the ScriptError that
// contains it. Copies of the annotation share that one const object.
ScriptError ScriptError::annotated(ScriptError error, std::int64_t line, std::int64_t column,
                                   std::string sourceLine) {
    return ScriptError(Annotated{std::make_shared<const ScriptError>(std::move(error)), line, column,
                                 std::move(sourceLine)});
}
ScriptError ScriptError::encodingFailed() {
    return ScriptError(EncodingFailed{});
}

} // namespace movlark
