#include "Scripting/ScriptEngine.hpp"

#include "Scripting/ScriptError.hpp"

namespace movlark {

ScriptEngine::ScriptEngine(bool quiet, bool profile, LineOutput output)
    : quiet_(quiet), output_(std::move(output)) {
    if (profile) profiler_.emplace();
}

void ScriptEngine::print(const std::string& line) const {
    if (!quiet_ && output_) output_(line);
}

const std::set<std::string>& ScriptEngine::knownSettings() {
    static const std::set<std::string> keys{"fps",
                                            "output",
                                            "max-width",
                                            "loop-count",
                                            "transition",
                                            "show-cursor",
                                            "cursor-smoothing",
                                            "click-indicators",
                                            "type-smoothing",
                                            "idle-strategy",
                                            "idle-threshold",
                                            "include-title-bar",
                                            "title-bar-height",
                                            "faux-title-bar",
                                            "faux-title-bar-title",
                                            "palette-strategy",
                                            "frame-diffing",
                                            "deduplicate-frames",
                                            "cleanup",
                                            "strict",
                                            "run-timeout",
                                            "pace",
                                            "typing-delay",
                                            "auto-pace",
                                            "auto-pace-delay",
                                            "keystroke-badges",
                                            "intro-bg",
                                            "intro-fg",
                                            "intro-subtitle-fg",
                                            "intro-font-size",
                                            "on-dialog",
                                            "format",
                                            "background",
                                            "viewport",
                                            "chrome"};
    return keys;
}

const std::set<std::string>& ScriptEngine::booleanSettings() {
    static const std::set<std::string> keys{"show-cursor",        "cursor-smoothing",  "click-indicators",
                                            "type-smoothing",     "include-title-bar", "faux-title-bar",
                                            "keystroke-badges",   "auto-pace",         "frame-diffing",
                                            "deduplicate-frames", "cleanup",           "strict"};
    return keys;
}

void ScriptEngine::validateBooleanSetting(const std::string& key, const std::string& value,
                                          std::int64_t line) {
    if (!booleanSettings().contains(key)) return;
    if (ScriptContext::parseBool(value)) return;
    std::string words;
    for (auto word : ScriptContext::booleanTrueValues)
        words += (words.empty() ? "" : ", ") + std::string(word);
    for (auto word : ScriptContext::booleanFalseValues)
        words += ", " + std::string(word);
    throw ScriptError::invalidValue(line, key, value + " (expected one of: " + words + ")");
}

} // namespace movlark
