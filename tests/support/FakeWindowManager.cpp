/*
 * Answers window queries from tables the test fills in, after logging each call. Nearly every
 * operation goes through record() first, which also throws the error scripted for that operation,
 * so a failing call is logged but neither reads nor changes the tables. Only then does the
 * operation take the mutex again to look up its answer. windowClosed() is the exception: it skips
 * the log and counts down its own table.
 */
#include "support/FakeWindowManager.hpp"

#include "Driving/ScriptError.hpp"

#include <algorithm>
#include <cctype>

namespace movlark::test {

namespace {

// Works byte by byte; the unsigned char parameter matters because std::tolower is undefined for
// negative values other than EOF.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The wanted text may sit anywhere in the owner's name: "edit" matches "Text Editor", but "Text
// Editor" does not match "edit". An empty wanted name matches every window.
bool nameMatches(const std::string& owner, const std::string& wanted) {
    return lower(owner).find(lower(wanted)) != std::string::npos;
}

// What a lookup answers: the scripted match, carrying the window's process when the match names
// none (as _NET_WM_PID would).
WindowMatch matchOf(const FakeWindowManager::Window& window) {
    // Works on a copy, so the scripted window stays as the test wrote it. A window process of 0
    // counts as unknown and is not filled in.
    WindowMatch match = window.match;
    if (!match.processID && window.processID) match.processID = window.processID;
    return match;
}

std::string orDash(const std::optional<std::string>& text) {
    return text ? *text : "-";
}

} // namespace

// Errors are looked up by operation name alone, so a scripted failure hits every call of that
// operation whatever its arguments, until the test removes it.
void FakeWindowManager::record(const std::string& operation, const std::string& call) {
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        if (auto found = failures.find(operation); found != failures.end()) failure = found->second;
    }
    // Thrown once the lock is gone. Callers lock the same non-recursive mutex after this returns,
    // so they must not hold it when they call record().
    if (failure) std::rethrow_exception(failure);
}

void FakeWindowManager::openApp(const std::string& name) {
    record("openApp", "openApp " + name);
}

void FakeWindowManager::focusApp(const std::string& name) {
    record("focusApp", "focusApp " + name);
}

// No match gives an empty set, where findWindow() throws. Windows that share an ID appear once.
std::set<uint32_t> FakeWindowManager::windowIDs(const std::string& appName) {
    record("windowIDs", "windowIDs " + appName);
    std::lock_guard lock(mutex_);
    std::set<uint32_t> ids;
    for (const Window& window : windows)
        if (nameMatches(window.appName, appName)) ids.insert(window.match.windowID);
    return ids;
}

// The first match in table order wins, so the order of `windows` decides between several windows
// of one application.
WindowMatch FakeWindowManager::findWindow(const std::string& appName) {
    record("findWindow", "findWindow " + appName);
    std::lock_guard lock(mutex_);
    for (const Window& window : windows)
        if (nameMatches(window.appName, appName)) return matchOf(window);
    throw ScriptError::windowNotFound(appName);
}

WindowMatch FakeWindowManager::findWindowByID(uint32_t windowID) {
    record("findWindowByID", "findWindowByID " + std::to_string(windowID));
    std::lock_guard lock(mutex_);
    for (const Window& window : windows)
        if (window.match.windowID == windowID) return matchOf(window);
    throw ScriptError::windowNotFound("ID " + std::to_string(windowID));
}

// Compares the window's own processID, not the one inside its match; a process given only in the
// match is not found here.
WindowMatch FakeWindowManager::findWindowByPID(int32_t processID) {
    record("findWindowByPID", "findWindowByPID " + std::to_string(processID));
    std::lock_guard lock(mutex_);
    for (const Window& window : windows)
        if (window.processID == processID) return matchOf(window);
    throw ScriptError::windowNotFound("process " + std::to_string(processID));
}

// Reads `captureWindows`, not `windows`: an ID that findWindowByID() knows still throws here
// unless it has an entry of its own.
CaptureWindow FakeWindowManager::resolveWindow(uint32_t windowID) {
    record("resolveWindow", "resolveWindow " + std::to_string(windowID));
    std::lock_guard lock(mutex_);
    if (auto found = captureWindows.find(windowID); found != captureWindows.end()) return found->second;
    throw ScriptError::windowNotFound("ID " + std::to_string(windowID));
}

bool FakeWindowManager::windowClosed(uint32_t windowID) {
    std::lock_guard lock(mutex_);
    // Each look at a listed ID lowers its count. With a count of 3, the looks leave 2, then 1,
    // then 0, so the third is the first to answer true. A count of 0 or less closes at the first
    // look.
    if (auto closing = closesAtLook.find(windowID); closing != closesAtLook.end() && --closing->second <= 0) {
        closedWindows.insert(windowID);
        // With the countdown gone, later looks rely on `closedWindows` alone. The window stays in
        // `windows`, so lookups still find it.
        closesAtLook.erase(closing);
    }
    return closedWindows.count(windowID) > 0;
}

// Only logs the request; the scripted windows keep their size.
void FakeWindowManager::resizeWindow(const std::string& appName, int64_t width, int64_t height) {
    record("resizeWindow",
           "resizeWindow " + appName + " " + std::to_string(width) + " " + std::to_string(height));
}

int32_t FakeWindowManager::navigateSafari(const std::string& url) {
    record("navigateSafari", "navigateSafari " + url);
    std::lock_guard lock(mutex_);
    return safariProcessID;
}

void FakeWindowManager::dismissDialog(const std::optional<std::string>& appName,
                                      const std::optional<std::string>& button, bool quiet) {
    record("dismissDialog",
           "dismissDialog " + orDash(appName) + " " + orDash(button) + (quiet ? " quiet" : " loud"));
}

void FakeWindowManager::clickButtonInDialog(const std::optional<std::string>& appName,
                                            const std::string& button, bool quiet) {
    record("clickButtonInDialog",
           "clickButtonInDialog " + orDash(appName) + " " + button + (quiet ? " quiet" : " loud"));
}

void FakeWindowManager::cleanupScriptWindows() {
    record("cleanupScriptWindows", "cleanupScriptWindows");
}

// Returns a copy, so a list fetched earlier does not show the active flags that a later activate()
// changes.
std::vector<RunningApplication> FakeWindowManager::runningApplications() {
    record("runningApplications", "runningApplications");
    std::lock_guard lock(mutex_);
    return applications;
}

bool FakeWindowManager::activate(int32_t processID) {
    record("activate", "activate " + std::to_string(processID));
    std::lock_guard lock(mutex_);
    bool found = false;
    for (const RunningApplication& application : applications)
        found = found || application.processID == processID;
    // Checked before any flag is touched, so an unknown process leaves the current active
    // application as it was.
    if (!found) return false;
    for (RunningApplication& application : applications)
        application.isActive = application.processID == processID;
    return true;
}

std::vector<std::string> FakeWindowManager::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Empties the log only; scripted tables, failures and running countdowns stay in force.
void FakeWindowManager::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

} // namespace movlark::test
