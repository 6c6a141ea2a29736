#pragma once

#include "Capture/CaptureWindow.hpp"
#include "Types/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace movlark {

// A window found by a lookup: its number (the client X window id), its frame in global screen
// points (including the window manager's frame when it reports one) with that frame's title bar
// height, and its process, so that a caller needs no second look at the window list.
struct WindowMatch {
    uint32_t windowID = 0;
    Rect frame;
    double titleBarHeight = 0;
    std::optional<int32_t> processID; // _NET_WM_PID
    friend bool operator==(const WindowMatch&, const WindowMatch&) = default;
};

// A window's client area: its frame less the title bar above the contents. Page geometry is
// relative to what a browser draws, not to the window manager's decoration.
inline Rect clientRect(const Rect& frame, double titleBarHeight) {
    return {frame.x, frame.y + titleBarHeight, frame.width, frame.height - titleBarHeight};
}

// A running application as the window manager sees it: a client of _NET_CLIENT_LIST.
struct RunningApplication {
    int32_t processID = 0; // _NET_WM_PID
    std::string name;      // the class part of WM_CLASS
    bool isActive = false; // owns _NET_ACTIVE_WINDOW
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// Window control for the script engine and the MCP tools: lookups on the current on-screen
// windows (nothing cached between calls), opening and focusing applications, resizing, dialogs
// and closing the windows a script opened. Blocking; failures throw ScriptError (mostly
// windowNotFound), except where an operation says it never fails. Lookups may run on several
// threads at once.
class WindowManager {
public:
    virtual ~WindowManager() = default;

    // Activates or launches the named application, opens a new window in it and remembers that
    // window as opened by the script.
    virtual void openApp(const std::string& name) = 0;
    // The window the last successful openApp settled on; none before one (by default always none).
    virtual std::optional<uint32_t> lastOpenedWindow() const { return std::nullopt; }
    // Brings the named running application to the front.
    virtual void focusApp(const std::string& name) = 0;

    // Numbers of the application's on-screen windows with a positive size; never "not found".
    virtual std::set<uint32_t> windowIDs(const std::string& appName) = 0;
    // The first window whose owner name contains `appName` (case-insensitive), a window this
    // instance opened for an equal name first.
    virtual WindowMatch findWindow(const std::string& appName) = 0;
    virtual WindowMatch findWindowByID(uint32_t windowID) = 0;
    // The largest window of the process.
    virtual WindowMatch findWindowByPID(int32_t processID) = 0;
    // The capturable window with that number.
    virtual CaptureWindow resolveWindow(uint32_t windowID) = 0;
    // Whether the window with that number has gone away: destroyed, or withdrawn by its
    // application. A window that was minimised or moved to another desktop has not. Cheap enough to
    // ask between typed characters; never throws (a display that cannot be asked counts as not
    // gone).
    virtual bool windowClosed(uint32_t windowID) = 0;

    virtual void resizeWindow(const std::string& appName, int64_t width, int64_t height) = 0;
    // The desktop's WebKit browser: loads `url` in the front window of the browser this manager
    // opened, or, when there is none (or it has ended), opens one on it, a private instance in a
    // window of its own. Returns once the page has loaded, with the browser's process id. The
    // browser ends at cleanupScriptWindows, or with the manager.
    virtual int32_t navigateSafari(const std::string& url) = 0;
    // Never fail; print (unless quiet) through the sink the implementation was made with.
    virtual void dismissDialog(const std::optional<std::string>& appName,
                               const std::optional<std::string>& button, bool quiet) = 0;
    virtual void clickButtonInDialog(const std::optional<std::string>& appName, const std::string& button,
                                     bool quiet) = 0;
    // Closes the windows openApp opened (never adopted ones) and forgets them; never fails.
    virtual void cleanupScriptWindows() = 0;

    // The applications with a managed window, and bringing one to the front (false when it has
    // no window or the manager refused).
    virtual std::vector<RunningApplication> runningApplications() = 0;
    virtual bool activate(int32_t processID) = 0;
};

} // namespace movlark
