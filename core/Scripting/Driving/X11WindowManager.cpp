/*
 * Implements the window manager interface without touching any window. Operations that must
 * deliver or change a window throw a ScriptError through one shared helper, queries with a natural
 * empty answer return it, and the dialog and cleanup calls return without effect. No call keeps
 * state, so their order does not matter.
 */
#include "Scripting/Driving/X11WindowManager.hpp"

#include "Scripting/ScriptError.hpp"

namespace movlark {

// Placeholder until window control is built: operations that can fail say so.
struct X11WindowManager::Impl {};

namespace {
// Being noreturn lets functions with a result type, such as findWindow, end in this call without a
// return statement.
[[noreturn]] void unavailable() {
    throw ScriptError(ScriptError::RuntimeError{0, "Window control is not built yet"});
}
} // namespace

X11WindowManager::X11WindowManager(std::function<void(const std::string&)>) {}
// Defaulted here, after the definition of Impl, because unique_ptr needs the complete type.
X11WindowManager::~X11WindowManager() = default;

void X11WindowManager::openApp(const std::string&) { unavailable(); }
void X11WindowManager::focusApp(const std::string&) { unavailable(); }
std::set<uint32_t> X11WindowManager::windowIDs(const std::string&) { return {}; }
WindowMatch X11WindowManager::findWindow(const std::string&) { unavailable(); }
WindowMatch X11WindowManager::findWindowByID(uint32_t) { unavailable(); }
WindowMatch X11WindowManager::findWindowByPID(int32_t) { unavailable(); }
CaptureWindow X11WindowManager::resolveWindow(uint32_t) { unavailable(); }
void X11WindowManager::resizeWindow(const std::string&, int64_t, int64_t) { unavailable(); }
void X11WindowManager::navigateSafari(const std::string&) { unavailable(); }
void X11WindowManager::dismissDialog(const std::optional<std::string>&, const std::optional<std::string>&, bool) {}
void X11WindowManager::clickButtonInDialog(const std::optional<std::string>&, const std::string&, bool) {}
void X11WindowManager::cleanupScriptWindows() {}
std::vector<RunningApplication> X11WindowManager::runningApplications() { return {}; }
bool X11WindowManager::activate(int32_t) { return false; }

} // namespace movlark
