// ScriptEngine::executeInstruction: one statement, carried out here or handed to its operation.
#include "Scripting/ScriptEngine.hpp"
#include "Types/Overload.hpp"

#include "Platform/ScriptText.hpp"
#include "Scripting/PacePreset.hpp"
#include "Driving/ScriptError.hpp"

#include <cmath>

namespace movlark {

namespace {

using I = ScriptInstruction;


// Auto-pace factors of "auto-pace-delay" after each kind of input statement.
constexpr double typeWithEnterPace = 0.625;
constexpr double clickPace = 0.25;
constexpr double keyPace = 0.375;
constexpr double runPace = 1.0;

// How long `clear` leaves the terminal to redraw after its key stroke.
constexpr double clearSettleSeconds = 0.5;

// The words `set on-dialog` accepts, compared exactly, case included. The error message in that
// branch spells the same list out, so both change together.
const char* const onDialogChoices[] = {"cancel", "save", "delete"};

// A window size as a whole number of points, truncated toward zero; `invalidValue` "resize" for
// a value no 64-bit integer holds.
std::int64_t wholeSize(double value, std::int64_t line) {
    // The fraction goes first, so 799.9 becomes 799 and -0.5 becomes 0.
    const double truncated = std::trunc(value);
    // The conversion below is undefined for a value outside the integer's range, so NaN, the
    // infinities and values too large are refused first. The lower bound, -2^63, is itself a valid
    // integer; the upper one, 2^63, is one past the largest, hence the different comparisons.
    if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        throw ScriptError::invalidValue(line, "resize", scripttext::formatNumber(value));
    return static_cast<std::int64_t>(truncated);
}

} // namespace

// Picks the handler by the kind of instruction the variant holds. There is no catch-all, so a new
// kind without a handler fails to compile. Handlers resolve script values through `text` and
// `number`, which pass the line on for error messages, then act directly or call an execute
// method. Errors are not caught here and end the statement.
void ScriptEngine::executeInstruction(const LocatedInstruction& statement) {
    // Comes first because the handlers use the platform's services and the simulator and window
    // manager pointers, which an engine built without a platform lacks until this call.
    ensurePlatform();
    const std::int64_t line = statement.line();
    auto text = [&](const ScriptValue& value) { return context_.resolve(value, line); };
    auto number = [&](const ScriptValue& value) { return context_.resolveDouble(value, line); };
    // The application a dialog statement means when it names none.
    auto dialogApp = [&](const std::optional<ScriptValue>& app) -> std::optional<std::string> {
        // The name in the statement wins, then the active application, then the last captured one.
        // That one may be empty too, and the window manager is then called without a name.
        if (app) return text(*app);
        if (activeAppName) return activeAppName;
        return lastCapturedAppName;
    };

    std::visit(
        Overload{
            [&](const I::Set& s) {
                const std::string value = text(s.value);
                if (s.key == "pace") {
                    auto preset = fromRawValue<PacePreset>(value);
                    if (!preset) {
                        std::string names;
                        for (PacePreset p : allPacePresets)
                            names += (names.empty() ? "" : ", ") + std::string(rawValue(p));
                        throw ScriptError::invalidValue(line, "pace", value + " (expected: " + names + ")");
                    }
                    // A preset expands into single settings that overwrite what was set before; a
                    // later `set` of one of them wins in turn. The branch returns before the
                    // common store at the end, so that store does not see the preset's name.
                    for (const auto& [key, setting] : settings(*preset))
                        context_.settings[key] = setting;
                    print("Applied '" + value + "' timing preset");
                    return;
                }
                if (s.key == "on-dialog") {
                    for (const char* choice : onDialogChoices) {
                        if (value == choice) {
                            context_.settings["on-dialog"] = value;
                            return;
                        }
                    }
                    throw ScriptError::invalidValue(line, "on-dialog",
                                                    value + " (expected: cancel, save, delete)");
                }
                // An unknown name is only warned about; its value is still stored below.
                if (!knownSettings().contains(s.key))
                    print("Warning: line " + std::to_string(line) + ": unknown setting '" + s.key + "'");
                // Both checks run before the store, so a refused value leaves the earlier one in
                // place.
                checkSettingValue(s.key, value, line);
                checkOutputSetting(s.key, value, line);
                context_.settings[s.key] = value;
            },
            [&](const I::SetBackground& s) {
                const std::string color = text(s.color);
                context_.settings["background"] = color;
                print("Background set to " + color);
            },
            [&](const I::Intro& s) {
                context_.introTitle = text(s.title);
                if (s.subtitle) context_.introSubtitle = text(*s.subtitle);
                context_.introDuration = s.duration;
            },
            [&](const I::Outro& s) {
                context_.outroTitle = text(s.title);
                if (s.subtitle) context_.outroSubtitle = text(*s.subtitle);
                context_.outroDuration = s.duration;
            },
            [&](const I::Open& s) {
                const std::string app = text(s.app);
                print("Opening " + app + "...");
                windowManager->openApp(app);
                nameOpenedWindow(app);
            },
            [&](const I::Focus& s) { windowManager->focusApp(text(s.app)); },
            [&](const I::DismissDialog& s) {
                const std::optional<std::string> app = dialogApp(s.app);
                std::optional<std::string> button;
                if (s.button) button = text(*s.button);
                windowManager->dismissDialog(app, button, quiet_);
            },
            [&](const I::ClickButtonInDialog& s) {
                const std::optional<std::string> app = dialogApp(s.app);
                windowManager->clickButtonInDialog(app, text(s.button), quiet_);
            },
            [&](const I::Type& s) {
                // The closed-window check comes before focusing and typing, so a statement for a
                // closed window fails without sending a key.
                failIfWindowClosed(line);
                ensureActiveWindowFocused();
                const std::string typed = text(s.text);
                // A delay written in the statement wins. Otherwise a positive "typing-delay"
                // replaces the instruction's own value, while zero or a missing setting leaves
                // that value in force.
                double delay = s.charDelay;
                if (!s.explicitDelay) {
                    const double setting = context_.doubleSetting("typing-delay", 0);
                    if (setting > 0) delay = setting;
                }
                // A window closed while its text is typed ends the typing before a key can reach
                // another window; one the typed text itself closes (a last Return) is no failure.
                bool closedWhileTyping = false;
                inputSimulator->typeText(typed, delay, s.pressEnter, [&] {
                    // A stop request is tested first, so typing cut short by a stop is not
                    // reported as a closed window.
                    if (stopRequested()) return true;
                    closedWhileTyping = closedWindowMessage().has_value();
                    return closedWhileTyping;
                });
                if (closedWhileTyping) failIfWindowClosed(line);
                if (s.pressEnter) autoPace(typeWithEnterPace);
            },
            [&](const I::Click& s) {
                failIfWindowClosed(line);
                ensureActiveWindowFocused();
                Point at;
                if (s.x && s.y) {
                    at = Point{number(*s.x), number(*s.y)};
                } else {
                    // Without both coordinates the click lands where the pointer is now, or at 0,
                    // 0 when its position is not available.
                    at = platform_.pointer->location().value_or(Point{0, 0});
                }
                interruptibleInput([&] { inputSimulator->click(at.x, at.y, s.button); });
                autoPace(clickPace);
            },
            [&](const I::Move& s) {
                // Both coordinates are resolved before the pointer moves, so a value that fails to
                // resolve leaves it where it was.
                const double x = number(s.x);
                const double y = number(s.y);
                interruptibleInput([&] { inputSimulator->smoothMove(x, y, s.duration); });
            },
            [&](const I::Cursor& s) {
                const double x = number(s.x);
                const double y = number(s.y);
                platform_.pointer->jump(Point{x, y});
            },
            [&](const I::Scroll& s) {
                failIfWindowClosed(line);
                ensureActiveWindowFocused();
                interruptibleInput([&] { inputSimulator->scroll(s.direction, s.ticks); });
            },
            [&](const I::Key& s) {
                failIfWindowClosed(line);
                ensureActiveWindowFocused();
                interruptibleInput([&] { inputSimulator->pressKey(s.name, s.modifiers); });
                autoPace(keyPace);
            },
            [&](const I::Clear&) {
                failIfWindowClosed(line);
                ensureActiveWindowFocused();
                // Remembers whether a target was already set: such a target is used and kept, and
                // the last captured process serves only when there was none.
                const bool hadTarget = inputSimulator->targetPID.has_value();
                if (!hadTarget) inputSimulator->targetPID = lastCapturedPID;
                // Ctrl+L is the clear-screen key of Linux shells and terminals.
                interruptibleInput([&] { inputSimulator->pressKey("l", {"ctrl"}); });
                sleepFixed(clearSettleSeconds);
                if (!hadTarget) inputSimulator->targetPID.reset();
            },
            [&](const I::Wait& s) { interruptibleSleep(number(s.seconds)); },
            [&](const I::WaitForIdle& s) {
                double timeout = 0;
                // A literal number is used as it stands. Anything else is resolved to text and
                // read as a number, so text of 2.5 gives a timeout of 2.5 and abc ends in the
                // error below.
                if (auto* literal = s.seconds.as<ScriptValue::Number>()) {
                    timeout = literal->value;
                } else {
                    const std::string value = text(s.seconds);
                    auto parsed = scripttext::readNumber(value);
                    if (!parsed)
                        throw ScriptError::runtimeError(line, "Expected number, got '" + value + "'");
                    timeout = *parsed;
                }
                waitForScreenIdle(timeout);
            },
            [&](const I::ClearFx&) {
                segmentEffects.clear();
                segmentDemoEffects.clear();
                context_.activeEffects.clear();
            },
            [&](const I::Highlight& s) { executeHighlight(s.query, s.duration, s.style, line); },
            [&](const I::CaptureWindow& s) { executeCaptureWindow(s.target, s.bindTo, line); },
            [&](const I::Record& s) {
                // Checked before the recording starts, so a failure here comes before anything is
                // captured for this statement.
                checkOutputBeforeRecording(line);
                executeRecord(s.target, s.duration, s.continues, s.audio, line);
            },
            [&](const I::Stop&) { stopActiveRecording(line); },
            [&](const I::Render&) {
                // The running recording is ended before the output is written. The flag is set
                // last, so a write that throws does not set it.
                stopActiveRecording(line);
                renderedOutputPath = writeOutput();
                renderCalled = true;
            },
            [&](const I::Remain&) { executeRemain(line); },
            [&](const I::Run& s) {
                executeRun(s.command, s.bindTo, line);
                autoPace(runPace);
            },
            [&](const I::Tap& s) { executeTap(s.x, s.y, line); },
            [&](const I::Spotlight& s) { executeSpotlight(s.target, s.duration, false, line); },
            [&](const I::SpotlightShift& s) { executeSpotlight(s.target, s.duration, true, line); },
            [&](const I::Resize& s) {
                // Both sizes are converted before the resize begins, so a height that does not fit
                // also leaves the window untouched.
                const std::int64_t width = wholeSize(number(s.width), line);
                const std::int64_t height = wholeSize(number(s.height), line);
                executeResize(width, height, line);
            },
            [&](const I::Target& s) { executeTarget(s.app, s.windowMatch, s.bindTo, line); },
            [&](const I::Browser& s) { executeBrowser(s.engine, s.url, s.bindTo, line); },
            [&](const I::Navigate& s) { executeNavigate(s.url, s.showTyping, line); },
            [&](const I::ClickTarget& s) { executeClickTarget(s.query, s.button, line); },
            [&](const I::Fill& s) { executeFill(s.query, s.text, s.pressEnter, line); },
            [&](const I::MoveTo& s) { executeMoveTo(s.query, line); },
            [&](const I::WaitFor& s) { executeWaitFor(s.query, s.timeout, line); },
            [&](const I::Zoom& s) { executeZoom(s.query, s.scale, s.duration, s.mode, line); },
            [&](const I::ZoomOut& s) { executeZoomOut(s.duration, line); },
        },
        statement.instruction().value);
}

// Pauses after a statement for the delay setting times the factor, using the interruptible sleep.
// Nothing happens unless "auto-pace" is on, which it is not by default, and a recorder is active,
// so statements outside a recording get no added pause.
void ScriptEngine::autoPace(double factor) {
    if (!context_.boolSetting("auto-pace", false)) return;
    if (!activeRecorder) return;
    // With the default 0.8 and the factor 0.625 for text typed with Enter, the pause is 0.5
    // seconds; a zero or negative setting gives none.
    const double pause = context_.doubleSetting("auto-pace-delay", 0.8) * factor;
    if (pause > 0) interruptibleSleep(pause);
}

} // namespace movlark
