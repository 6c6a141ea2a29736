// ScriptEngine `run`: one shell command line, its exit code and its output lines.
#include "Scripting/ScriptEngine.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/EchoedText.hpp"
#include "Platform/ProcessRunner.hpp"
#include "Platform/ScriptText.hpp"
#include "Driving/ScriptError.hpp"

#include <cmath>

namespace movlark {

namespace {

constexpr double defaultRunTimeout = 30;
// After the shell has exited, how long its pipes are still read: a background job that keeps
// them open cannot hold the run.
constexpr double drainAfterExitSeconds = 0.2;

bool isTrimmed(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 ||
           c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The bytes as UTF-8 text with white space and line breaks trimmed at both ends; empty when
// they are not valid UTF-8.
std::string decodeTrimmed(const std::string& bytes) {
    if (!scripttext::isValidUTF8(bytes)) return {};
    std::u32string text = scripttext::decodeUTF8(bytes);
    std::size_t begin = 0, end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return scripttext::encodeUTF8(std::u32string_view(text).substr(begin, end - begin));
}

// Every line-break character separates two lines, so "a\r\nb" has an empty line in the middle
// and empty text is one empty line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::u32string current;
    for (char32_t c : scripttext::decodeUTF8(text)) {
        if (isLineBreak(c)) {
            lines.push_back(scripttext::encodeUTF8(current));
            current.clear();
        } else {
            current += c;
        }
    }
    lines.push_back(scripttext::encodeUTF8(current));
    return lines;
}

} // namespace

void ScriptEngine::executeRun(const ScriptValue& command, const std::optional<std::string>& bindTo,
                              std::int64_t line) {
    const std::string commandText = context_.resolve(command, line);
    print("Run: " + commandText);
    const double timeout = context_.doubleSetting("run-timeout", defaultRunTimeout);
    const ShellResult result = runShellCommand(commandText, timeout, line);

    context_.variables["_exitcode"] = ScriptVariableValue::string(std::to_string(result.exitCode));
    if (bindTo) {
        std::vector<std::string> lines = splitLines(result.standardOutput);
        const std::size_t count = lines.size();
        context_.variables[*bindTo] = ScriptVariableValue::lines(std::move(lines));
        if (!result.standardError.empty())
            context_.variables[*bindTo + "_stderr"] = ScriptVariableValue::string(result.standardError);
        print("  -> " + std::to_string(count) + " line(s) captured to $" + *bindTo);
    }
    if (result.exitCode != 0 && context_.boolSetting("strict", true))
        throw ScriptError::commandFailed(line, commandText, result.exitCode, result.standardError);
}

ScriptEngine::ShellResult ScriptEngine::runShellCommand(const std::string& command, double timeout,
                                                        std::int64_t line) {
    // A time-out that is not a positive number would end the command before it could run.
    if (!std::isfinite(timeout) || timeout <= 0) timeout = defaultRunTimeout;

    ProcessOptions options;
    options.timeLimitSeconds = timeout;
    options.drainAfterExitSeconds = drainAfterExitSeconds;
    // An interrupt (the stop flag) does not stop a running command: it runs to its end or its
    // time limit. Only the caller cancelling the whole run ends it early. Standard input is
    // /dev/null (under the MCP host ours is the request stream).
    options.isCancelled = [] { return CurrentTask::isCancelled(); };
    // What a Ctrl-C meets while the command runs: the run keeps waiting for it, and says so.
    options.interruptNotice =
        "\nInterrupted: waiting for the command '" + echoed(command) +
        "' to finish; press Ctrl-C again to stop it now and end the run without writing what "
        "was recorded.\n";
    ProcessResult result;
    try {
        result = ProcessRunner::run({"/bin/sh", "-c", command}, options);
    } catch (const ProcessStartError& error) {
        throw ScriptError::runtimeError(line, std::string("Failed to run command: ") + error.what());
    }
    if (result.cancelled) throw CancellationError();
    if (result.timedOut) throw ScriptError::commandTimeout(line, command, timeout);
    return ShellResult{decodeTrimmed(result.standardOutput), decodeTrimmed(result.standardError),
                       result.shellStatus()};
}

} // namespace movlark
