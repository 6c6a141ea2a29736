/*
 * Builds the script engine, connects its platform services and holds the checks for setting
 * values, record durations and recorded areas. The services come complete from the caller at
 * construction, or from the system at the first ensurePlatform call; either way usePlatform
 * installs them and fills the direct pointers to the simulator and window manager. Messages go to
 * the output unless the engine is quiet. The checks rely on lists of setting names, return
 * silently when a value passes and otherwise throw a ScriptError with the script line.
 */
#include "Scripting/ScriptEngine.hpp"

#include "Audio/MicRecorder.hpp"
#include "Capture/EventCapture.hpp"
#include "Capture/SimulatorDriver.hpp"
#include "Capture/SimulatorSession.hpp"
#include "Capture/WindowRaiser.hpp"
#include "Platform/ArgumentTexts.hpp"
#include "Platform/PointClicker.hpp"
#include "Platform/ScriptText.hpp"
#include "Driving/ScriptError.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace movlark {

// Leaves the platform empty, so code that needs a service must call ensurePlatform first.
ScriptEngine::ScriptEngine(bool quiet, bool profile, Output output)
    : quiet_(quiet), output_(std::move(output)) {
    if (profile) profiler_.emplace();
}

ScriptEngine::ScriptEngine(bool quiet, bool profile, Output output, ScriptPlatform platform)
    : quiet_(quiet), output_(std::move(output)) {
    // Refuses a partly filled platform before any of it is installed. Later code can then use each
    // service without testing it, and ensurePlatform needs to look at one of them only.
    if (!platform.clock || !platform.inputSimulator || !platform.windowManager || !platform.pointer ||
        !platform.permissions || !platform.capture || !platform.makeAXDriver || !platform.makeWebPageDriver ||
        !platform.onAccessibilityBus ||
        !platform.chromeLauncher || !platform.connectCDP)
        throw std::invalid_argument("ScriptEngine: every service of the platform must be set");
    usePlatform(std::move(platform));
    if (profile) profiler_.emplace();
}

void ScriptEngine::usePlatform(ScriptPlatform platform) {
    platform_ = std::move(platform);
    // Read from the member, since the parameter has just been moved from.
    inputSimulator = platform_.inputSimulator;
    windowManager = platform_.windowManager;
}

void ScriptEngine::ensurePlatform() {
    // The clock stands for the whole platform: the constructor accepts only a complete one, so a
    // missing clock means none was installed. Later calls change nothing, and a platform given by
    // the caller is kept.
    if (!platform_.clock) usePlatform(ScriptPlatform::system(output_.lineSink()));
}

// The page-zoom resets go first (see zoomResets_); the drivers themselves are only released (a
// DevTools driver closes its browser then).
ScriptEngine::~ScriptEngine() = default;

void ScriptEngine::print(const std::string& line) const {
    // Warnings take this way too, so a quiet engine drops them, while errors are thrown and still
    // reach the caller.
    if (!quiet_) output_.line(line);
}

void ScriptEngine::printPartial(const std::string& text) const {
    if (!quiet_) output_.partial(text);
}

// A name missing here draws a warning from `set`, though its value is stored. To have its value
// checked as well, a new setting must also be added to the boolean, seconds or whole-number list.
// The set is built on the first call and shared afterwards.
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

// A name listed here has its value checked by validateBooleanSetting; other names pass that check
// untested.
const std::set<std::string>& ScriptEngine::booleanSettings() {
    static const std::set<std::string> keys{"show-cursor",        "cursor-smoothing",  "click-indicators",
                                            "type-smoothing",     "include-title-bar", "faux-title-bar",
                                            "keystroke-badges",   "auto-pace",         "frame-diffing",
                                            "deduplicate-frames", "cleanup",           "strict"};
    return keys;
}

const std::set<std::string>& ScriptEngine::secondsSettings() {
    static const std::set<std::string> keys{"transition", "typing-delay", "auto-pace-delay", "idle-threshold",
                                            "run-timeout"};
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

namespace {

// For these only wholeness is checked here, not a range. "fps" is absent because checkSettingValue
// gives it its own range and messages.
const char* const wholeNumberSettings[] = {"max-width", "loop-count", "title-bar-height", "intro-font-size"};

} // namespace

void ScriptEngine::checkSettingValue(const std::string& key, const std::string& value, std::int64_t line) {
    validateBooleanSetting(key, value, line);
    // Read once for all whole-number keys. Text that is no integer leaves this empty, which
    // matters only for those keys: a "transition" of 0.5 goes on to the seconds check and passes.
    const std::optional<std::int64_t> whole = scripttext::readInteger(value);
    if (key == "fps") {
        if (!whole) throw ScriptError::runtimeError(line, ArgumentTexts::frameRateNotWhole(value));
        // Both limits are themselves allowed.
        if (*whole < ArgumentTexts::minimumFrameRate || *whole > ArgumentTexts::maximumFrameRate)
            throw ScriptError::runtimeError(line, ArgumentTexts::frameRateOutOfRange(value));
        return;
    }
    for (const char* wholeKey : wholeNumberSettings)
        if (key == wholeKey && !whole)
            throw ScriptError::runtimeError(line, key + " must be a whole number (got " + value + ")");
    if (secondsSettings().contains(key) && !scripttext::readNumber(value))
        throw ScriptError::runtimeError(line, key + " must be a number of seconds (got " + value + ")");
}

void ScriptEngine::checkRecordDuration(std::optional<double> duration, std::int64_t line) {
    // A missing duration passes. Written as a negated comparison so that NaN, for which every
    // comparison is false, is refused together with zero and negative values.
    if (duration && !(*duration > 0))
        throw ScriptError::runtimeError(line, ArgumentTexts::notPositive("duration", *duration, " seconds"));
}

void ScriptEngine::checkRecordedArea(const RecordTarget& target,
                                     const std::function<std::optional<double>(const ScriptValue&)>& number,
                                     std::int64_t line) {
    // Both branches below set all four pointers, and other kinds of target return before the
    // pointers are read.
    const ScriptValue *x, *y, *w, *h;
    std::string_view what;
    if (auto* region = target.as<RecordTarget::Region>()) {
        x = &region->x, y = &region->y, w = &region->w, h = &region->h;
        what = "width and height";
    } else if (auto* crop = target.as<RecordTarget::WindowCrop>()) {
        x = &crop->x, y = &crop->y, w = &crop->w, h = &crop->h;
        what = "crop width and height";
    } else {
        return;
    }
    // All four are read, so that one that reads as no number is refused in the order the run
    // reads them.
    number(*x);
    number(*y);
    const std::optional<double> width = number(*w);
    const std::optional<double> height = number(*h);
    // The size is judged only when `number` gave a value for both sides. Each must be above zero,
    // so 0 by 100 is refused, and so is NaN; x and y are read but not limited.
    if (width && height && !(*width > 0 && *height > 0))
        throw ScriptError::runtimeError(line, ArgumentTexts::sizeNotPositive(what, *width, *height));
}

} // namespace movlark
