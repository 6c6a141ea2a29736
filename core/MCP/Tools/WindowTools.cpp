/*
 * Answers three tool calls about desktop windows: listing those big enough to record, opening an
 * application and reporting its window, and bringing an application to the front. Each tool has an
 * overload that ignores its SessionContext and forwards to the one working on a Desktop, the pair
 * of functions that supply window data and window managers. Arguments are read first, then the
 * desktop is used, then the answer is built as a JSON object. Failures of the window manager leave
 * as MCPToolError, except a CancellationError, which passes through unchanged.
 */
#include "MCP/Tools/WindowTools.hpp"

#include "Foundation/CurrentTask.hpp"
#include "MCP/Tools/RecordingTools.hpp"
#include "MCP/Tools/ToolArguments.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/EchoedText.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/ScriptText.hpp"
#include "Driving/ApplicationCatalog.hpp"
#include "Driving/X11WindowManager.hpp"

namespace movlark::WindowTools {

namespace {

using ToolArguments::objectSchema;
using ToolArguments::property;

constexpr const char* kUnknownApplication = "Unknown";

// Windows of a point or less in either direction are no recording target.
bool isLargeEnough(const CaptureWindow& window) {
    // Both sides must exceed 1: a strip of 1 by 600 is dropped, a window of 2 by 2 stays.
    return window.frame.width > 1 && window.frame.height > 1;
}

// Gives each list entry a string under "app". openApp tests the optional itself, so there a
// nameless window never passes for an application called "Unknown".
std::string applicationName(const CaptureWindow& window) {
    return window.applicationName.value_or(kUnknownApplication);
}

// Shared by openApp and focusApp, so both refuse a missing or unacceptable name before a window
// manager is made.
std::string requiredApp(const JSONValue& params) {
    std::optional<std::string> app = ToolArguments::string(params, "app");
    if (!app) throw MCPToolError("'app' parameter is required");
    // Refused before the window manager sees it: a name of megabytes would also come back in
    // every failure text.
    if (std::optional<std::string> refusal = ApplicationCatalog::nameRefusal(*app)) throw MCPToolError(*refusal);
    return *app;
}

} // namespace

Desktop Desktop::system() {
    // Both members are callables: nothing is read from the display until a handler calls them, and
    // each makeWindowManager call yields a new manager.
    return Desktop{
        [] { return CaptureWindow::shareableWindows(); },
        [] {
            // The manager's printed lines (dialog operations) have no place in a tool's answer.
            return std::make_shared<X11WindowManager>([](const std::string&) {});
        },
    };
}

const MCPToolDefinition& listWindowsDefinition() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const MCPToolDefinition definition(
        "list_windows", "List all capturable windows on screen. Optionally filter by application name.",
        objectSchema(
            {{"app", property("string", "Filter by application name (case-insensitive substring match)")}}));
    return definition;
}

const MCPToolDefinition& openAppDefinition() {
    static const MCPToolDefinition definition(
        "open_app",
        "Open an application and return the new window ID. Creates a new window even if the app is already "
        "running.",
        objectSchema({{"app", property("string", "Application name (e.g. 'Terminal', 'Files', 'gedit')")}},
                     {"app"}));
    return definition;
}

const MCPToolDefinition& focusAppDefinition() {
    static const MCPToolDefinition definition(
        "focus_app", "Bring an application to the front.",
        objectSchema({{"app", property("string", "Application name")}}, {"app"}));
    return definition;
}

JSONValue listWindows(const JSONValue& params, SessionContext&) {
    return listWindows(params, Desktop::system());
}
JSONValue openApp(const JSONValue& params, SessionContext&) {
    return openApp(params, Desktop::system());
}
JSONValue focusApp(const JSONValue& params, SessionContext&) {
    return focusApp(params, Desktop::system());
}

JSONValue listWindows(const JSONValue& params, const Desktop& desktop) {
    std::optional<std::string> filter = ToolArguments::string(params, "app");
    // The application name is lowercased as well below, so "term" finds "XTerm".
    if (filter) filter = scripttext::lowercased(*filter);

    std::vector<CaptureWindow> windows;
    try {
        windows = desktop.windows();
    } catch (...) {
        // The cause is dropped: the assistant gets the permission text whatever made the reading
        // fail.
        throw MCPToolError(RecordingTools::screenRecordingPermissionMessage);
    }

    JSONValue::Array entries;
    for (const CaptureWindow& window : windows) {
        const std::string app = applicationName(window);
        // A nameless window is compared as "unknown", so the filter "unk" finds it.
        if (filter && scripttext::lowercased(app).find(*filter) == std::string::npos) continue;
        if (!isLargeEnough(window)) continue;
        entries.push_back(JSONValue::object({{"id", window.windowID},
                                             {"app", app},
                                             {"title", window.title},
                                             {"x", window.frame.x},
                                             {"y", window.frame.y},
                                             {"width", window.frame.width},
                                             {"height", window.frame.height}}));
    }
    return JSONValue::object({{"windows", JSONValue(std::move(entries))}});
}

JSONValue openApp(const JSONValue& params, const Desktop& desktop) {
    const std::string app = requiredApp(params);
    try {
        // The handler keeps no hold on the manager past this statement.
        desktop.makeWindowManager()->openApp(app);
    } catch (const CancellationError&) {
        // Has to stand before the catch-all, which would turn a stop into a "Failed to open"
        // answer.
        throw;
    } catch (...) {
        throw MCPToolError("Failed to open " + app + ": " + describeCurrentException());
    }

    // The first on-screen window of an application of exactly that name (ignoring case), or of
    // the window class the name stands for here ("Terminal" opens xterm, whose windows say
    // "XTerm"). A failure to read the windows now is not the caller's doing: it goes out as it is.
    const std::string wanted = scripttext::lowercased(app);
    const std::vector<std::string> classes = ApplicationCatalog::resolve(app).windowClasses;
    auto belongs = [&](const std::string& owner) {
        if (scripttext::lowercased(owner) == wanted) return true;
        for (const std::string& windowClass : classes)
            if (ApplicationCatalog::caseFoldedEquals(owner, windowClass)) return true;
        return false;
    };
    // Read only after the opening, since an earlier list could lack the new window. The list runs
    // front to back and the first match wins, so of two matching windows the one nearer the front
    // is reported.
    for (const CaptureWindow& window : desktop.windows()) {
        if (!window.applicationName || !belongs(*window.applicationName)) continue;
        if (!isLargeEnough(window)) continue;
        // "app" repeats the name asked for, not the owner's: "Terminal" stays "Terminal" even when
        // the window says "XTerm".
        return JSONValue::object({{"window_id", window.windowID}, {"app", app}, {"title", window.title}});
    }
    throw MCPToolError("Opened " + echoed(app) + " but could not find its window");
}

JSONValue focusApp(const JSONValue& params, const Desktop& desktop) {
    const std::string app = requiredApp(params);
    try {
        desktop.makeWindowManager()->focusApp(app);
    } catch (const CancellationError&) {
        // As in openApp, a stop must get past the catch-all unchanged.
        throw;
    } catch (...) {
        throw MCPToolError("Failed to focus " + app + ": " + describeCurrentException());
    }
    return JSONValue::object({{"success", true}});
}

} // namespace movlark::WindowTools
