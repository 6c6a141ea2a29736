#pragma once

#include "MCP/Transport/JSONValue.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"
#include "Types/Geometry.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movlark {

class InputSimulator;
class SessionContext;

// The tools that drive the desktop's keyboard and pointer with synthetic input: "type_text",
// "click", "move_cursor", "key_press" and "scroll". Each call makes a fresh XTest simulator
// aimed at no process, checks its arguments before anything is posted, and answers
// {"success": true} once the input has been delivered; input the simulator cannot deliver is
// dropped silently. Handlers block for as long as the input takes and touch no shared state.
namespace InputTools {

// What the handlers post input through. The handlers taking a SessionContext use the real ones
// (an X11InputSimulator on $DISPLAY and the pointer's place from the X server); tests hand in
// fakes through the overloads below.
struct Devices {
    InputSimulator& simulator;
    // Where the pointer is now, in global screen points; none when it cannot be read.
    std::function<std::optional<Point>()> pointerLocation;
};

// The longest pause between typed characters and the longest smooth move the tools pass on;
// larger values are cut to these, so that no argument can hold the server for hours.
inline constexpr double maximumCharDelaySeconds = 10;
inline constexpr double maximumMoveDurationSeconds = 60;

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
