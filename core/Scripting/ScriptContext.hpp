#pragma once

#include "Processing/ChromeTypingAnimation.hpp"
#include "Processing/EffectAnnotation.hpp"
#include "Processing/RecordedSegment.hpp"
#include "Scripting/ScriptValue.hpp"
#include "Scripting/ScriptVariableValue.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// The state one script run builds up and every statement reads: variables, settings (stored as
// text, read through typed readers with defaults), the segments recorded so far, spotlight effects, title cards and the
// address-bar data of a browser session. One per engine, for the engine's whole life; nothing
// is reset between runs. Only the task running the script touches it, one statement at a time.
class ScriptContext {
public:
    ScriptContext();

    // The "output" a run starts with; while it stands, the output is named after the format.
    static constexpr const char* kDefaultOutput = "output.gif";
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // Kept for callers that share the context across threads; no operation here takes it.
    std::mutex lock;

    std::map<std::string, ScriptVariableValue> variables; // name without "$"
    // Starts with "fps" = "30", "output" = "output.gif", "max-width" = "800", "loop-count" = "0"
    // and "transition" = "0.3".
    std::map<std::string, std::string> settings;
    std::vector<RecordedSegment> segments;        // every segment recorded so far, in recording order
    std::vector<EffectAnnotation> activeEffects; // every spotlight of the run; `clear-fx` empties it
    std::optional<std::string> introTitle;
    std::optional<std::string> introSubtitle;
    std::optional<double> introDuration; // seconds
    std::optional<std::string> outroTitle;
    std::optional<std::string> outroSubtitle;
    std::optional<double> outroDuration;  // seconds
    std::optional<std::string> chromeURL; // what a fake browser bar shows
    std::optional<ChromeTypingAnimation> chromeTyping;

    // A statement argument as text: literal text with its "$name" references replaced; numbers
    // without a fraction when whole; variables by their value. Throws ScriptError
    // `undefinedVariable`, or `runtimeError` "$<name>[<N>] out of range"; `runtimeError` "A value
    // must not contain a NUL character" when the text holds one (a command's captured output
    // may): values become paths, names and shell words, which the system would cut there.
    std::string resolve(const ScriptValue& value, std::int64_t line) const;
    // A statement argument as a number; text must read whole as a number, else ScriptError
    // `runtimeError` "Expected number, got '<text>'".
    double resolveDouble(const ScriptValue& value, std::int64_t line) const;

    // Typed setting readers: the default when the key is absent or its text does not read.
    // Whole numbers: optional sign and ASCII digits within the 64-bit range.
    std::int64_t intSetting(const std::string& key, std::int64_t defaultValue) const;
    double doubleSetting(const std::string& key, double defaultValue) const;
    bool boolSetting(const std::string& key, bool defaultValue) const;

    static constexpr std::array<std::string_view, 4> booleanTrueValues{"true", "yes", "on", "1"};
    static constexpr std::array<std::string_view, 4> booleanFalseValues{"false", "no", "off", "0"};
    // Spaces and tabs trimmed, lower-cased, then looked up in the two word lists.
    static std::optional<bool> parseBool(std::string_view text);

private:
    // Replaces "$name" references (letters, numbers and "_" after the "$") with the variables'
    // values. An unknown name stays as written and is reported to the system log; never fails.
    std::string interpolateVariables(const std::string& text, std::int64_t line) const;
    std::string resolveText(const ScriptValue& value, std::int64_t line) const;
};

} // namespace movlark
