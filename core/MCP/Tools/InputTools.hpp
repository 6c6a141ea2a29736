#pragma once

#include "Driving/InputSimulator.hpp"
#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"
#include "Types/Geometry.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movlark {

class SessionContext;

// The tools that drive the desktop's keyboard and pointer with synthetic input: "type_text",
// "click", "move_cursor", "key_press" and "scroll". Each call makes a fresh XTest simulator
// aimed at no process, checks its arguments before anything is posted, and answers
// {"success": true} once the input has been delivered; without a display that takes input the
// call fails instead. Handlers block for as long as the input takes, stop early when their task
// is cancelled (CancellationError), and touch no shared state.
namespace InputTools {

// What the handlers post input through. The handlers taking a SessionContext use the real ones
// (an X11InputSimulator on $DISPLAY and the pointer's place from the X server); tests hand in
// fakes through the overloads below.
struct Devices {
    InputSimulator& simulator;
    // Where the pointer is now, in global screen points; none when it cannot be read.
    std::function<std::optional<Point>()> pointerLocation;
    // Called once the arguments are checked, before anything is posted: throws MCPToolError when
    // no display takes the input. Empty means the simulator always can.
    std::function<void()> requireInput;
};

// The largest pause between typed characters, smooth move and number of scroll ticks (about
// 80 ms each) the tools accept: a larger value is refused ("delay must be at most 10 seconds
// (got …)"), so that no argument can hold the desktop for hours. A running call stops early when
// its task is cancelled (the server's "notifications/cancelled").
inline constexpr double maximumCharDelaySeconds = 10;
inline constexpr double maximumMoveDurationSeconds = 60;
inline constexpr int64_t maximumScrollTicks = movlark::maximumScrollTicks;

const MCPToolDefinition& typeTextDefinition();
const MCPToolDefinition& clickDefinition();
const MCPToolDefinition& moveCursorDefinition();
const MCPToolDefinition& keyPressDefinition();
const MCPToolDefinition& scrollDefinition();

JSONValue typeText(const JSONValue& params, SessionContext& context);
JSONValue click(const JSONValue& params, SessionContext& context);
JSONValue moveCursor(const JSONValue& params, SessionContext& context);
JSONValue keyPress(const JSONValue& params, SessionContext& context);
JSONValue scroll(const JSONValue& params, SessionContext& context);

JSONValue typeText(const JSONValue& params, const Devices& devices);
JSONValue click(const JSONValue& params, const Devices& devices);
JSONValue moveCursor(const JSONValue& params, const Devices& devices);
JSONValue keyPress(const JSONValue& params, const Devices& devices);
JSONValue scroll(const JSONValue& params, const Devices& devices);

// A key combination ("ctrl+alt+delete") split at "+" (empty pieces dropped) after lower-casing:
// the last piece is the key name, the ones before it the modifier names. Blanks are kept inside
// the pieces.
std::pair<std::string, std::vector<std::string>> parseKeySpec(const std::string& spec);

} // namespace InputTools
} // namespace movlark
