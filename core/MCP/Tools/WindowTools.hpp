#pragma once

#include "Capture/CaptureWindow.hpp"
#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace movlark {

class SessionContext;
class WindowManager;

// The tools that find the windows a recording can take and bring applications up: "list_windows",
// "open_app" and "focus_app". Window data come from CaptureWindow::shareableWindows() (on-screen,
// no desktop window); opening and focusing go through a WindowManager made for the one call, so
// nothing it opens is remembered or closed afterwards. Handlers block (open_app while it waits
// for the new window) and throw MCPToolError for a message meant for the assistant.
namespace WindowTools {

// What the handlers work on. The handlers taking a SessionContext use the real ones; tests hand
// in fakes through the overloads below.
struct Desktop {
    // The shareable windows, front to back; throws when the display cannot be read.
    std::function<std::vector<CaptureWindow>()> windows;
    // A fresh window manager for one call.
    std::function<std::shared_ptr<WindowManager>()> makeWindowManager;

    // CaptureWindow::shareableWindows() and an X11WindowManager whose printed lines are dropped.
    static Desktop system();
};

const MCPToolDefinition& listWindowsDefinition();
const MCPToolDefinition& openAppDefinition();
const MCPToolDefinition& focusAppDefinition();

JSONValue listWindows(const JSONValue& params, SessionContext& context);
JSONValue openApp(const JSONValue& params, SessionContext& context);
JSONValue focusApp(const JSONValue& params, SessionContext& context);

JSONValue listWindows(const JSONValue& params, const Desktop& desktop);
JSONValue openApp(const JSONValue& params, const Desktop& desktop);
JSONValue focusApp(const JSONValue& params, const Desktop& desktop);

} // namespace WindowTools
} // namespace movlark
