#pragma once

#include "Foundation/JSONValue.hpp"
#include "MCP/Transport/MCPToolDefinition.hpp"
#include "Driving/ChromeLauncher.hpp"
#include "Driving/DemoDriver.hpp"
#include "Driving/InspectableURL.hpp"
#include "Types/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

class SessionContext;

// The tools that tell an assistant what it can act on: "list_elements" lists the targetable
// elements of a browser page or of a running application, "resolve_target" checks one element
// target and returns its rectangle. Each call opens a driver for that call alone (a browser it
// launches on the DevTools port 9335, or an accessibility driver on the application's process)
// and closes it again before answering; nothing survives the call. Handlers block (a browser
// call takes its launch, its connection and a 1.5 s settling wait) and throw MCPToolError for a
// message meant for the assistant.
namespace DiscoveryTools {

// The DevTools port of the browsers these tools launch.
inline constexpr int debuggingPort = 9335;

// A driver open for one call and what closes it; `cleanup` runs once, whatever happened.
struct DriverHandle {
    std::unique_ptr<DemoDriver> driver;
    std::function<void()> cleanup;
};

// An application the app path can inspect: one process with a shareable window.
struct RunningApplication {
    std::string localizedName;    // the WM_CLASS class of its front window
    std::string bundleIdentifier; // the file name of its executable (/proc/PID/exe)
    int32_t processID = 0;
};

// What the handlers open drivers on. The handlers taking a SessionContext use the real ones;
// tests hand in fakes through the overloads below.
struct Drivers {
    ChromeLauncher* launcher = nullptr;
    // Connects to a launched page, taking the session over (its browser ends with the handle,
    // or at once when connecting fails).
    std::function<DriverHandle(ChromeLauncher::Session)> connect;
    // The pause that lets a fresh page settle.
    std::function<void(double seconds)> settle;
    std::function<bool()> accessibilityTrusted;
    // Front to back, one entry per process.
    std::function<std::vector<RunningApplication>()> runningApplications;
    // An accessibility driver on the process; throws DemoDriverError.
    std::function<std::unique_ptr<DemoDriver>(int32_t processID)> makeAXDriver;

    static Drivers system();
};

const MCPToolDefinition& listElementsDefinition();
const MCPToolDefinition& resolveTargetDefinition();

JSONValue listElements(const JSONValue& params, SessionContext& context);
JSONValue resolveTarget(const JSONValue& params, SessionContext& context);

JSONValue listElements(const JSONValue& params, const Drivers& drivers);
JSONValue resolveTarget(const JSONValue& params, const Drivers& drivers);

// The driver for the call's "url" (a browser page) or else its "app" (a running application).
// A non-empty "url" that is not an absolute http, https, file, about or data URL is refused
// before any browser starts.
DriverHandle makeDriver(const JSONValue& params, const Drivers& drivers);

// {"x", "y", "width", "height"}: the origin as stored, the size never negative.
JSONValue encodeRect(const Rect& rect);

// The test makeDriver applies to "url" (Driving/InspectableURL.hpp).
using ::movlark::isInspectableURL;

// The processes of the shareable windows, front to back.
std::vector<RunningApplication> runningApplications();

} // namespace DiscoveryTools
} // namespace movlark
