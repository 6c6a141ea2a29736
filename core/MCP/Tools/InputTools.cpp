/*
 * Turns five MCP tool calls into synthetic keyboard and pointer input on the X display. Each tool
 * has two overloads: the one taking a SessionContext goes through withSystemDevices, which builds
 * the port, the simulator and the Devices callbacks, and then calls the one taking Devices, which
 * does the work. That second overload reads and checks the arguments, asks whether the display
 * takes input, posts the events and answers success, so an argument error is reported ahead of a
 * display error. Typing, moving and scrolling finish with a cancellation check, so that a call cut
 * short throws instead of answering success.
 */
#include "MCP/Tools/InputTools.hpp"

#include "Foundation/CurrentTask.hpp"
#include "MCP/Tools/ToolArguments.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/EchoedText.hpp"
#include "Platform/ScriptText.hpp"
#include "Driving/InputClock.hpp"
#include "Driving/X11InputSimulator.hpp"
#include "Driving/XTestInputPort.hpp"
#include "Driving/ScrollDirection.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace movlark::InputTools {

namespace {

using ToolArguments::objectSchema;
using ToolArguments::property;

// In seconds, so 20 characters take about one second. The text of the "delay" property repeats the
// number and has to change with it.
constexpr double kDefaultCharDelay = 0.05;
// The "ticks" property text repeats this number too.
constexpr int64_t kDefaultScrollTicks = 3;
constexpr std::chrono::milliseconds toolInputWait{std::chrono::seconds(30)};

JSONValue success() {
    return JSONValue::object({{"success", true}});
}

// Why input cannot reach a display: without one the events would go nowhere and the caller
// would be told they were sent.
std::string noDisplayMessage() {
    // Unset and empty DISPLAY give the same message. The null test has to come first, since both
    // the dereference and the quoted text below it need a real string.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "Cannot send input: there is no X display (DISPLAY is not set)";
    return "Cannot send input: the X display '" + echoed(display) +
           "' cannot be opened or has no XTest extension";
}

// A fresh simulator on $DISPLAY for one call, and the same port for the pointer's place and for
// telling whether the display takes input at all.
template <class Handler> JSONValue withSystemDevices(const JSONValue& params, Handler handler) {
    // Shared by the simulator and by both callbacks below, each of which holds its own copy of the
    // pointer, so the position they read and the availability they test belong to the connection
    // that posts the events.
    auto port = std::make_shared<XTestInputPort>();
    X11InputSimulator simulator(port, InputClock::steady());
    // One call's input at a time on the display, and none while a script run drives it; a call
    // waits less than a client's own time-out would allow.
    simulator.shareDisplay("movlark MCP input tool", toolInputWait);
    // Devices refers to the local simulator, so a handler must use it only during the call and
    // never keep it.
    Devices devices{simulator,
                    [port]() -> std::optional<Point> {
                        // The port answers in whole numbers while the handlers work in Point's
                        // doubles. A position that cannot be read stays empty here and is not
                        // turned into a coordinate.
                        std::optional<std::pair<int, int>> at = port->pointerPosition();
                        if (!at) return std::nullopt;
                        return Point{static_cast<double>(at->first), static_cast<double>(at->second)};
                    },
                    [port] {
                        // Tested only when the handler asks for it, after its own argument checks.
                        // Testing while the devices are built would hide a missing argument behind
                        // a display error.
                        if (!port->available()) throw MCPToolError(noDisplayMessage());
                    }};
    // Only a failed delivery is translated into a tool error with the simulator's own text.
    // Exceptions of other kinds, a cancellation among them, leave unchanged for the caller to tell
    // apart.
    try {
        return handler(params, devices);
    } catch (const InputNotDelivered& notSent) {
        throw MCPToolError(notSent.what());
    }
}

// Goes through the test for an empty callback because calling an empty std::function throws
// std::bad_function_call.
void requireInput(const Devices& devices) {
    if (devices.requireInput) devices.requireInput();
}

} // namespace

// ---- Definitions

const MCPToolDefinition& typeTextDefinition() {
    static const MCPToolDefinition definition(
        "type_text", "Simulate typing text with human-like pacing. Optionally press Enter after.",
        objectSchema({{"text", property("string", "Text to type")},
                      {"enter", property("boolean", "Press Enter after typing (default: false)")},
                      {"delay", property("number", "Per-character delay in seconds (default: 0.05)")}},
                     {"text"}));
    return definition;
}

const MCPToolDefinition& clickDefinition() {
    static const MCPToolDefinition definition(
        "click", "Click at screen coordinates. If x/y omitted, clicks at current cursor position.",
        objectSchema({{"x", property("number", "X screen coordinate")},
                      {"y", property("number", "Y screen coordinate")},
                      {"right", property("boolean", "Right-click (default: false)")}}));
    return definition;
}

const MCPToolDefinition& moveCursorDefinition() {
    static const MCPToolDefinition definition(
        "move_cursor", "Move cursor to a screen position. Optionally animate with smooth movement.",
        objectSchema({{"x", property("number", "Target X coordinate")},
                      {"y", property("number", "Target Y coordinate")},
                      {"duration", property("number", "Smooth move duration in seconds (0 = instant)")}},
                     {"x", "y"}));
    return definition;
}

const MCPToolDefinition& keyPressDefinition() {
    static const MCPToolDefinition definition(
        "key_press",
        "Press a key with optional modifiers. Use '+' to combine: 'cmd+c', 'shift+tab', 'ctrl+alt+delete'. "
        "Modifiers: ctrl (on Linux 'cmd' and 'command' also press Ctrl), shift, alt (or 'option'), "
        "super (or 'meta', 'win').",
        objectSchema({{"key", property("string", "Key spec (e.g. 'enter', 'cmd+c', 'shift+tab', 'f5')")}},
                     {"key"}));
    return definition;
}

const MCPToolDefinition& scrollDefinition() {
    static const MCPToolDefinition definition(
        "scroll", "Scroll in a direction at the current cursor position.",
        objectSchema({{"direction", property("string", "Scroll direction: up, down, left, right")},
                      {"ticks", property("integer", "Number of scroll ticks (default: 3)")}},
                     {"direction"}));
    return definition;
}

// ---- Handlers on the real desktop

JSONValue typeText(const JSONValue& params, SessionContext&) {
    // The lambda is what picks the overload: typeText names two functions, so passing the bare
    // name could not deduce Handler. Its Devices parameter selects the version further down, and
    // the four handlers after this one do the same.
    return withSystemDevices(params, [](const JSONValue& p, const Devices& d) { return typeText(p, d); });
}
JSONValue click(const JSONValue& params, SessionContext&) {
    return withSystemDevices(params, [](const JSONValue& p, const Devices& d) { return click(p, d); });
}
JSONValue moveCursor(const JSONValue& params, SessionContext&) {
    return withSystemDevices(params, [](const JSONValue& p, const Devices& d) { return moveCursor(p, d); });
}
JSONValue keyPress(const JSONValue& params, SessionContext&) {
    return withSystemDevices(params, [](const JSONValue& p, const Devices& d) { return keyPress(p, d); });
}
JSONValue scroll(const JSONValue& params, SessionContext&) {
    return withSystemDevices(params, [](const JSONValue& p, const Devices& d) { return scroll(p, d); });
}

// ---- Handlers

JSONValue typeText(const JSONValue& params, const Devices& devices) {
    std::optional<std::string> text = ToolArguments::string(params, "text");
    if (!text) throw MCPToolError("'text' parameter is required");
    const bool enter = ToolArguments::boolean(params, "enter").value_or(false);
    // Zero or less means no pause; the simulator treats it so.
    const double delay = ToolArguments::number(params, "delay").value_or(kDefaultCharDelay);
    // Bounds only the upper end. It stands before requireInput so that a refused delay never
    // reaches the display.
    ToolArguments::checkAtMost("delay", delay, maximumCharDelaySeconds, " seconds");
    requireInput(devices);
    // The cancellation test is handed over as a function, so the simulator can ask again while it
    // types and need not finish a long text.
    devices.simulator.typeText(*text, delay, enter, CurrentTask::isCancelled);
    // The simulator may have returned early because of a cancellation; without this check a partly
    // typed text would be answered with success.
    CurrentTask::checkCancelled();
    return success();
}

JSONValue click(const JSONValue& params, const Devices& devices) {
    const bool right = ToolArguments::boolean(params, "right").value_or(false);
    std::optional<double> x = ToolArguments::number(params, "x");
    std::optional<double> y = ToolArguments::number(params, "y");
    // Both coordinates or the pointer's place: one given coordinate is never mixed with the
    // pointer's other one.
    requireInput(devices);
    Point at{0, 0};
    // {"x": 40} alone is accepted and clicks where the pointer already is, because this branch
    // needs both numbers.
    if (x && y) {
        at = Point{*x, *y};
    } else if (devices.pointerLocation) {
        at = devices.pointerLocation().value_or(Point{0, 0});
    }
    devices.simulator.click(at.x, at.y, right ? MouseButtonType::right : MouseButtonType::left);
    return success();
}

JSONValue moveCursor(const JSONValue& params, const Devices& devices) {
    std::optional<double> x = ToolArguments::number(params, "x");
    std::optional<double> y = ToolArguments::number(params, "y");
    if (!x || !y) throw MCPToolError("'x' and 'y' parameters are required");
    // Kept optional so that a missing duration skips the limit check and falls to the immediate
    // move.
    std::optional<double> duration = ToolArguments::number(params, "duration");
    if (duration) ToolArguments::checkAtMost("duration", *duration, maximumMoveDurationSeconds, " seconds");
    requireInput(devices);
    // 0.5 glides for half a second, while 0, a negative value or no duration at all jumps straight
    // to the target.
    if (duration && *duration > 0)
        devices.simulator.smoothMove(*x, *y, *duration);
    else
        devices.simulator.setCursorPosition(*x, *y);
    CurrentTask::checkCancelled();
    return success();
}

JSONValue keyPress(const JSONValue& params, const Devices& devices) {
    std::optional<std::string> key = ToolArguments::string(params, "key");
    if (!key) throw MCPToolError("'key' parameter is required (e.g. 'cmd+c', 'enter', 'shift+tab')");
    // Split before the display is asked for. Whether the names mean anything is left to pressKey,
    // as no name is checked here.
    auto [name, modifiers] = parseKeySpec(*key);
    requireInput(devices);
    devices.simulator.pressKey(name, modifiers);
    return success();
}

JSONValue scroll(const JSONValue& params, const Devices& devices) {
    std::optional<std::string> direction = ToolArguments::string(params, "direction");
    if (!direction) throw MCPToolError("'direction' parameter is required (up, down, left, right)");
    // Lower-cased first, so "Up" and "UP" are accepted; the error below quotes the caller's own
    // spelling.
    std::optional<ScrollDirection> parsed = fromRawValue<ScrollDirection>(scripttext::lowercased(*direction));
    if (!parsed)
        throw MCPToolError("Invalid direction '" + echoed(*direction) + "'. Must be: up, down, left, right");
    // The value is read twice: as an integer for the count, and as a double for the limit. A
    // number too large for 64 bits, such as 1e30, is therefore still refused instead of passing
    // for a missing count. The limit looks at the truncated number, so a fraction just above the
    // maximum counts as the maximum.
    const JSONValue* ticksValue = params.find("ticks");
    std::optional<int64_t> ticks = ticksValue ? ticksValue->intValue() : std::nullopt;
    if (const std::optional<double> number = ticksValue ? ticksValue->numberValue() : std::nullopt)
        ToolArguments::checkAtMost("ticks", std::trunc(*number), static_cast<double>(maximumScrollTicks), "");
    requireInput(devices);
    // A negative count scrolls nothing.
    devices.simulator.scroll(*parsed, std::max<int64_t>(0, ticks.value_or(kDefaultScrollTicks)));
    CurrentTask::checkCancelled();
    return success();
}

std::pair<std::string, std::vector<std::string>> parseKeySpec(const std::string& spec) {
    const std::string lowered = scripttext::lowercased(spec);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // "ctrl++c" gives "ctrl" and "c", the empty piece between the signs being dropped. The last
    // piece ends at the text's size, which sets start one past it and ends the loop.
    while (start <= lowered.size()) {
        std::size_t plus = lowered.find('+', start);
        if (plus == std::string::npos) plus = lowered.size();
        if (plus > start) pieces.push_back(lowered.substr(start, plus - start));
        start = plus + 1;
    }
    // Reached for "" and for "+" alone. Without it, back() on an empty vector would be undefined
    // behaviour.
    if (pieces.empty()) return {"", {}};
    // "Ctrl+Shift+T" has become {"ctrl", "shift", "t"}: "t" is moved out as the name, then its
    // emptied slot is removed so that only the modifiers remain, in the order they were written. A
    // trailing sign adds nothing, so "shift+" yields the name "shift" with no modifiers.
    std::string name = std::move(pieces.back());
    pieces.pop_back();
    return {std::move(name), std::move(pieces)};
}

} // namespace movlark::InputTools
