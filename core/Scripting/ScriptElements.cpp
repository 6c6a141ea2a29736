// ScriptEngine element statements: `click`, `fill`, `move-to`, `wait-for` and `highlight` by
// element target on the demo session, and the synthetic cursor and markers they leave in a
// running recording. No statement here moves the real pointer: the render draws the cursor.
#include "Scripting/ScriptEngine.hpp"

#include "Scripting/ScriptDriverCalls.hpp"
#include "Driving/ScriptError.hpp"

#include <cmath>

namespace movlark {

namespace {

// In seconds; used both when the setting is missing and when its value cannot serve as a pace.
constexpr double defaultCharacterDelay = 0.05;

// "typing-delay" in seconds; anything that is not a positive, finite number keeps the default
// pace.
double characterDelay(const ScriptContext& context) {
    const double value = context.doubleSetting("typing-delay", defaultCharacterDelay);
    return std::isfinite(value) && value > 0 ? value : defaultCharacterDelay;
}

// Puts the input simulator's target process back however the typing ends.
class TargetProcessRestorer {
public:
    // Saves the target at construction, so it must be created before the target is changed, and in
    // a scope the simulator outlives.
    explicit TargetProcessRestorer(InputSimulator& simulator)
        : simulator_(simulator), saved_(simulator.targetPID) {}
    // Also runs while an error unwinds; an empty saved value brings back the state without a
    // target.
    ~TargetProcessRestorer() { simulator_.targetPID = saved_; }
    TargetProcessRestorer(const TargetProcessRestorer&) = delete;
    TargetProcessRestorer& operator=(const TargetProcessRestorer&) = delete;

private:
    InputSimulator& simulator_;
    std::optional<int32_t> saved_;
};

} // namespace

// Resolves the script value to text, then parses it. Only the parse goes through callDriver, so an
// error from resolving passes on unchanged, while a DemoDriverError from the parse becomes a
// runtime error of the line.
ElementQuery ScriptEngine::resolveQuery(const ScriptValue& value, std::int64_t line) const {
    const std::string text = context_.resolve(value, line);
    return callDriver(line, [&] { return ElementQuery::parse(text); });
}

// Adds a click or move at the centre of the element to the synthetic cursor; without a recorder it
// does nothing. The time counts from the start of the recording: a clock at 12.5 with a start at
// 10 gives 2.5 seconds. For a click, a button other than right is stored as left.
void ScriptEngine::emitCursor(const ElementRect& rect, bool click, MouseButtonType button) {
    if (!activeRecorder) return;
    const double t = platform_.clock->now() - recordingStartTime;
    const Point center = rect.center();
    if (click)
        syntheticCursor.click(center.x, center.y, t,
                              button == MouseButtonType::right ? MouseButton::right : MouseButton::left);
    else
        syntheticCursor.move(center.x, center.y, t);
}

// Keeps the element's whole frame rather than its centre, on the same time base as the cursor
// markers, and is likewise skipped without a recorder.
void ScriptEngine::emitDemoEffect(const DemoVisualEvent::Kind& kind, const ElementRect& rect,
                                  double duration) {
    if (!activeRecorder) return;
    segmentDemoEffects.push_back({kind, rect.frame, platform_.clock->now() - recordingStartTime, duration});
}

void ScriptEngine::executeClickTarget(const ScriptValue& query, MouseButtonType button, std::int64_t line) {
    if (!activeDriver) throw ScriptError::runtimeError(line, noDemoSessionMessage);
    // This reference keeps the driver alive through the call even if the member is replaced
    // meanwhile.
    std::shared_ptr<DemoDriver> driver = activeDriver;
    const ElementQuery element = resolveQuery(query, line);
    const ElementRect rect = callDriver(line, [&] { return driver->click(element); });
    // Reached only when the driver's click returned, so a failed click leaves no marker.
    emitCursor(rect, true, button);
}

void ScriptEngine::executeFill(const ScriptValue& query, const ScriptValue& text, bool pressEnter,
                               std::int64_t line) {
    if (!activeDriver) throw ScriptError::runtimeError(line, noDemoSessionMessage);
    std::shared_ptr<DemoDriver> driver = activeDriver;
    const ElementQuery element = resolveQuery(query, line);
    const std::string value = context_.resolve(text, line);
    std::optional<Rect> refused;
    // Does not go through callDriver because one kind of error, a refused direct value, is no
    // failure here but leads to typing. Other driver errors are reported just as callDriver would.
    try {
        const ElementRect rect = driver->fill(element, value);
        emitCursor(rect, true, MouseButtonType::left);
    } catch (const DemoDriverError& error) {
        if (error.kind() != DemoDriverError::Kind::valueSetUnsupported)
            throw ScriptError::runtimeError(line, error.description());
        refused = error.frame();
    }
    if (refused) fillViaKeystrokes(value, *refused, line);
    if (pressEnter)
        print("Warning: line " + std::to_string(line) +
              ": `fill ... enter` is not yet implemented; the field value was set without pressing Enter.");
}

void ScriptEngine::fillViaKeystrokes(const std::string& value, const Rect& rect, std::int64_t line) {
    TargetProcessRestorer restore(*inputSimulator);
    if (activeDriverPID) inputSimulator->targetPID = activeDriverPID;
    const double delay = characterDelay(context_);
    // Emitted before the typing, so the marker carries the time at which the text starts.
    emitCursor(ElementRect{rect}, true, MouseButtonType::left);
    inputSimulator->typeText(value, delay, false, [this] { return stopRequested(); });
    print("Note: line " + std::to_string(line) +
          ": field does not support direct value-setting; filled via keystrokes");
}

void ScriptEngine::executeMoveTo(const ScriptValue& query, std::int64_t line) {
    if (!activeDriver) throw ScriptError::runtimeError(line, noDemoSessionMessage);
    std::shared_ptr<DemoDriver> driver = activeDriver;
    const ElementQuery element = resolveQuery(query, line);
    // The lookup runs with or without a recording, so an element the driver cannot resolve fails
    // the statement either way.
    const ElementRect rect = callDriver(line, [&] { return driver->resolveTarget(element); });
    emitCursor(rect, false, MouseButtonType::left);
}

void ScriptEngine::executeWaitFor(const ScriptValue& query, double timeout, std::int64_t line) {
    if (!activeDriver) throw ScriptError::runtimeError(line, noDemoSessionMessage);
    std::shared_ptr<DemoDriver> driver = activeDriver;
    const ElementQuery element = resolveQuery(query, line);
    callDriver(line, [&] { driver->waitFor(element, timeout); });
}

void ScriptEngine::executeHighlight(const ScriptValue& query, double duration, HighlightStyle style,
                                    std::int64_t line) {
    if (!activeDriver) throw ScriptError::runtimeError(line, noDemoSessionMessage);
    std::shared_ptr<DemoDriver> driver = activeDriver;
    const ElementQuery element = resolveQuery(query, line);
    // One lookup serves both the effect and the cursor, so they share the same rectangle.
    const ElementRect rect = callDriver(line, [&] { return driver->resolveTarget(element); });
    emitDemoEffect(DemoVisualEvent::Highlight{style}, rect, duration);
    emitCursor(rect, false, MouseButtonType::left);
}

} // namespace movlark
