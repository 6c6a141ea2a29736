#pragma once

#include "Scripting/ScriptCommandManifest.hpp"
#include "Scripting/ScriptCommandSpec.hpp"
#include "Scripting/ScriptContext.hpp"
#include "Scripting/ScriptProfiler.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movlark {

// The demo-script engine: one engine serves one script run and keeps its run context for its
// whole life. This part holds the language-level services: validation without running, the
// command manifest and reference, and the settings vocabulary.
class ScriptEngine {
public:
    // Receives each line the engine prints (progress, warnings, validation summaries), without
    // a line end. Core never writes to standard output itself: a host that wants the lines on
    // its terminal passes a function that writes them there.
    using LineOutput = std::function<void(const std::string& line)>;

    // `quiet` suppresses every printed line (errors are thrown regardless); `profile` creates
    // the profiler. Without `output` printed lines are dropped.
    ScriptEngine(bool quiet, bool profile, LineOutput output = {});
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    ScriptContext& context() { return context_; }
    const ScriptContext& context() const { return context_; }
    bool quiet() const { return quiet_; }
    ScriptProfiler* profiler() { return profiler_ ? &*profiler_ : nullptr; }

    // Checks a script without running it: lexes and parses it (their errors pass unchanged),
    // prints warnings and a summary unless quiet, returns the number of statements. A boolean
    // setting given a literal that is no boolean word throws ScriptError `invalidValue`.
    // Touches neither the run context nor any run state.
    std::int64_t validate(std::string_view source) const;
    // The same for a file: ScriptError `fileNotFound` with the path as passed when there is
    // none; std::system_error when it cannot be read, std::runtime_error when it is not UTF-8.
    std::int64_t validateFile(const std::string& file) const;

    // The 37 commands of the language in manifest order; built once, immutable.
    static const std::vector<ScriptCommandSpec>& commandManifest();
    // The 23 keywords of the language, in order.
    static const std::vector<std::string>& commandKeywords();
    // Version 1 with the commands and keywords above.
    static ScriptCommandManifest makeCommandManifest();
    // (name, description) of every command, in manifest order.
    static const std::vector<std::pair<std::string, std::string>>& commandDescriptions();

    // The 35 setting keys the engine reads, and the 12 of them that are boolean.
    static const std::set<std::string>& knownSettings();
    static const std::set<std::string>& booleanSettings();
    // Accepts any value of a non-boolean key; for a boolean key a value that is no boolean word
    // throws ScriptError `invalidValue` "<value> (expected one of: true, yes, on, 1, false, no,
    // off, 0)".
    static void validateBooleanSetting(const std::string& key, const std::string& value, std::int64_t line);

    // Stand-ins for Simulator hooks the host did not set (Scripting/ScriptEngineSimulatorHooks.hpp).
    class NoopWindowRaiser;
    class NoopClicker;

private:
    void print(const std::string& line) const;

    ScriptContext context_;
    bool quiet_;
    LineOutput output_;
    std::optional<ScriptProfiler> profiler_;
};

} // namespace movlark
