/*
 * Answers two questions about a user interface: which elements can be targeted, and where a given
 * one is. Both handlers check their own arguments, let makeDriver open a browser page or attach to
 * a running application, query the driver once, and close it before building the answer.
 * Everything outside goes through the functions in Drivers, which Drivers::system binds to the
 * real browser, clock, permission probe and window list. Failures while opening a driver become
 * MCPToolError, whereas a target that the driver cannot resolve is reported as an ordinary result.
 */
#include "MCP/Tools/DiscoveryTools.hpp"

#include "Capture/CaptureWindow.hpp"
#include "Foundation/CurrentTask.hpp"
#include "MCP/Tools/ToolArguments.hpp"
#include "MCP/Transport/MCPToolError.hpp"
#include "Platform/EchoedText.hpp"
#include "Platform/PermissionProbe.hpp"
#include "Platform/PermissionTexts.hpp"
#include "Driving/AXDriver.hpp"
#include "Driving/CDPDriver.hpp"
#include "Driving/DemoDriverError.hpp"
#include "Driving/ElementQuery.hpp"
#include "Scripting/ScriptPlatform.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

namespace movlark::DiscoveryTools {

namespace {

using ToolArguments::objectSchema;
using ToolArguments::property;

constexpr double kSettleSeconds = 1.5;
constexpr int64_t kDefaultLimit = 100;
constexpr int64_t kMaximumLimit = 500;

// Runs the handle's clean-up when the call leaves, whichever way.
class CleanupOnExit {
public:
    // Keeps a reference only, so the handle must outlive the guard; the handlers declare the guard
    // in an inner scope for that reason.
    explicit CleanupOnExit(DriverHandle& handle) : handle_(handle) {}
    ~CleanupOnExit() {
        // Calling an empty std::function would throw, and an exception leaving a destructor ends
        // the process, so the clean-up itself must not throw either.
        if (handle_.cleanup) handle_.cleanup();
    }
    CleanupOnExit(const CleanupOnExit&) = delete;
    CleanupOnExit& operator=(const CleanupOnExit&) = delete;

private:
    DriverHandle& handle_;
};

DriverHandle openBrowser(const std::string& url, const Drivers& drivers) {
    ChromeLauncher::Session session;
    try {
        // Only DemoDriverError is translated into a message for the assistant; other exceptions
        // pass through unchanged.
        session = drivers.launcher->launch(debuggingPort, url);
    } catch (const DemoDriverError& error) {
        throw MCPToolError(error.description());
    }
    DriverHandle handle;
    try {
        // The session, and with it the browser, belongs to connect from this call on, even when
        // connecting fails, so the catch below has nothing to close.
        handle = drivers.connect(std::move(session));
    } catch (const DemoDriverError& error) {
        throw MCPToolError(error.description());
    }
    try {
        drivers.settle(kSettleSeconds);
    } catch (...) {
        // The browser is ours from here: it goes whatever ends the call.
        if (handle.cleanup) handle.cleanup();
        throw;
    }
    return handle;
}

DriverHandle openApplication(const std::string& app, const Drivers& drivers) {
    // Checked before the application is looked up, so a missing permission is reported as such
    // even when the application is not running either.
    if (!drivers.accessibilityTrusted())
        throw MCPToolError(PermissionTexts::accessibilityRequired("inspect " + echoed(app)));
    std::optional<int32_t> processID;
    for (const RunningApplication& running : drivers.runningApplications()) {
        // Either name must match exactly, including letter case. The list runs front to back, so
        // of several matching processes the one with the frontmost window is taken.
        if (running.localizedName == app || running.bundleIdentifier == app) {
            processID = running.processID;
            break;
        }
    }
    if (!processID) throw MCPToolError("App not running: " + echoed(app));
    try {
        // The clean-up is empty because the application was already running and must go on
        // running; the driver object itself goes with the handle.
        return DriverHandle{drivers.makeAXDriver(*processID), [] {}};
    } catch (const DemoDriverError& error) {
        throw MCPToolError(error.description());
    }
}

JSONValue elementObject(const DiscoveredElement& element) {
    // An element without a selector still gets the "selector" member, holding an empty JSONValue,
    // so each entry has the same four members.
    return JSONValue::object({{"role", element.role},
                              {"text", element.text},
                              {"selector", element.selector ? JSONValue(*element.selector) : JSONValue()},
                              {"rect", encodeRect(element.rect)}});
}

} // namespace

// ---- The real drivers

Drivers Drivers::system() {
    Drivers drivers;
    drivers.launcher = &ChromeLauncher::system();
    drivers.connect = [](ChromeLauncher::Session session) {
        std::unique_ptr<CDPDriver> driver = CDPDriver::connect(std::move(session));
        // Closing ends the browser; the handle keeps the driver alive until its clean-up has run.
        CDPDriver* open = driver.get();
        // Moving the unique_ptr hands over ownership but leaves the driver at the same address, so
        // the raw pointer taken above stays valid for the clean-up.
        return DriverHandle{std::move(driver), [open] { open->close(); }};
    };
    drivers.settle = [](double seconds) { ScriptPlatform::steadyClock()->sleep(seconds); };
    // The probe is asked on each call, so a permission granted while the server runs is noticed
    // without building anything anew.
    drivers.accessibilityTrusted = [] { return PermissionProbe::current()->accessibilityTrusted(); };
    // The qualification is needed: inside this member function the plain name would find the data
    // member of Drivers, not the free function.
    drivers.runningApplications = [] { return DiscoveryTools::runningApplications(); };
    drivers.makeAXDriver = [](int32_t processID) -> std::unique_ptr<DemoDriver> {
        return std::make_unique<AXDriver>(processID);
    };
    return drivers;
}

std::vector<RunningApplication> runningApplications() {
    std::vector<CaptureWindow> windows;
    try {
        windows = CaptureWindow::shareableWindows();
    } catch (const std::exception&) {
        return {}; // no display: nothing runs that could be inspected
    }
    std::vector<RunningApplication> applications;
    std::set<int32_t> seen;
    for (const CaptureWindow& window : windows) {
        // Windows without a process are passed over, and insert reports false for a process
        // already seen. Windows of processes 40, 71, 40 therefore give 40 and 71, each described
        // by its frontmost window.
        if (!window.processID || !seen.insert(*window.processID).second) continue;
        RunningApplication application;
        application.processID = *window.processID;
        application.localizedName = window.applicationName.value_or("");
        // The error_code overload keeps an unreadable link, such as that of a process that has
        // just ended, from throwing; the entry then stays in the list with an empty
        // bundleIdentifier.
        std::error_code error;
        const std::filesystem::path executable =
            std::filesystem::read_symlink("/proc/" + std::to_string(*window.processID) + "/exe", error);
        // Only the last path component is kept, so /usr/bin/gedit is matched as "gedit".
        if (!error) application.bundleIdentifier = executable.filename().string();
        applications.push_back(std::move(application));
    }
    return applications;
}

// ---- Definitions

const MCPToolDefinition& listElementsDefinition() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const MCPToolDefinition definition(
        "list_elements",
        "List targetable elements of a Chrome page (pass 'url') or a running app window (pass 'app'). "
        "Returns "
        "roles, visible text, paste-ready target selectors, and screen rects so you can discover what's "
        "clickable without a human describing the UI.",
        objectSchema({{"url", property("string", "Chrome page URL to inspect (CDP)")},
                      {"app", property("string", "Running app name to inspect (Accessibility)")},
                      {"limit", property("integer", "Max elements to return (default 100, max 500)")}}));
    return definition;
}

const MCPToolDefinition& resolveTargetDefinition() {
    // The schema marks only "target" as required; that "url" or "app" must come with it is checked
    // by makeDriver.
    static const MCPToolDefinition definition(
        "resolve_target",
        "Verify an element target exists and return its on-screen rect (verify-before-act). Pass 'target' "
        "(e.g. \"text:Save\", \"css:#submit\", \"role:AXButton/OK\") plus 'url' (Chrome) or 'app' (running "
        "app).",
        objectSchema({{"target", property("string", "Element target: text:/css:/role: grammar")},
                      {"url", property("string", "Chrome page URL (CDP)")},
                      {"app", property("string", "Running app name (Accessibility)")}},
                     {"target"}));
    return definition;
}

// ---- Handlers

JSONValue listElements(const JSONValue& params, SessionContext&) {
    // The temporary Drivers lives until the inner call returns, which is long enough because the
    // handle does not refer back to it.
    return listElements(params, Drivers::system());
}

JSONValue resolveTarget(const JSONValue& params, SessionContext&) {
    return resolveTarget(params, Drivers::system());
}

DriverHandle makeDriver(const JSONValue& params, const Drivers& drivers) {
    std::optional<std::string> url = ToolArguments::string(params, "url");
    // An empty "url" counts as absent and falls through to "app"; when both are filled in, "url"
    // wins.
    if (url && !url->empty()) {
        if (!isInspectableURL(*url))
            throw MCPToolError("Invalid url '" + echoed(*url) +
                               "': expected an absolute http, https, file, about or data URL");
        return openBrowser(*url, drivers);
    }
    std::optional<std::string> app = ToolArguments::string(params, "app");
    if (!app) throw MCPToolError("Provide either 'url' (Chrome page) or 'app' (running app name) to inspect");
    return openApplication(*app, drivers);
}

JSONValue encodeRect(const Rect& rect) {
    // Only the size loses its sign; the origin is not shifted, so x 100 with width -40 is sent as
    // x 100 with width 40.
    return JSONValue::object(
        {{"x", rect.x}, {"y", rect.y}, {"width", std::abs(rect.width)}, {"height", std::abs(rect.height)}});
}

JSONValue listElements(const JSONValue& params, const Drivers& drivers) {
    const JSONValue* limitValue = params.find("limit");
    std::optional<int64_t> requested = limitValue ? limitValue->intValue() : std::nullopt;
    // A limit that is absent or yields no integer becomes 100, 0 becomes 1 and 9000 becomes 500.
    // Clamping is done in 64 bits, so the narrowing to int cannot lose anything.
    const int limit =
        static_cast<int>(std::clamp<int64_t>(requested.value_or(kDefaultLimit), 1, kMaximumLimit));

    DriverHandle handle = makeDriver(params, drivers);
    std::vector<DiscoveredElement> elements;
    {
        // The inner scope closes the driver before the answer is put together, and also when
        // listing throws.
        CleanupOnExit cleanup(handle);
        elements = handle.driver->listElements(limit);
    }
    JSONValue::Array list;
    for (const DiscoveredElement& element : elements)
        list.push_back(elementObject(element));
    // Taken before the list is moved into the answer, since a moved-from list no longer has a
    // dependable size.
    const std::size_t count = list.size();
    return JSONValue::object({{"count", count}, {"elements", JSONValue(std::move(list))}});
}

JSONValue resolveTarget(const JSONValue& params, const Drivers& drivers) {
    std::optional<std::string> target = ToolArguments::string(params, "target");
    if (!target || target->empty())
        throw MCPToolError("'target' is required (e.g. \"text:Save\", \"css:#submit\")");
    ElementQuery query;
    try {
        // Parsed before a driver is opened, so a malformed target costs no browser launch and is
        // an error rather than "found": false.
        query = ElementQuery::parse(*target);
    } catch (const DemoDriverError& error) {
        throw MCPToolError(error.description());
    }

    // Stays outside the try block below: a page or application that cannot be opened must fail the
    // call, not read as a missing element.
    DriverHandle handle = makeDriver(params, drivers);
    try {
        ElementRect found;
        {
            // The guard ends with this scope, so the driver is closed before either answer, found
            // or not, is built.
            CleanupOnExit cleanup(handle);
            found = handle.driver->resolveTarget(query);
        }
        return JSONValue::object({{"found", true}, {"target", *target}, {"rect", encodeRect(found.frame)}});
    } catch (const DemoDriverError& error) {
        // Not there, or not a kind this driver resolves: an answer, not a failure.
        return JSONValue::object({{"found", false}, {"target", *target}, {"reason", error.description()}});
    }
}

} // namespace movlark::DiscoveryTools
