#include "Driving/X11WindowManager.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/Log.hpp"
#include "Platform/PermissionProbe.hpp"
#include "Platform/PermissionTexts.hpp"
#include "Platform/PrivateDBus.hpp"
#include "Platform/ProcessRunner.hpp"
#include "Platform/ScriptText.hpp"
#include "Platform/SessionBus.hpp"
#include "Platform/Workspace.hpp"
#include "Platform/X11Connection.hpp"
#include "Platform/X11KeyCodes.hpp"
#include "Driving/ApplicationCatalog.hpp"
#include "Driving/ScriptError.hpp"

#include <dbus/dbus.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

namespace movlark {

namespace {

constexpr const char* kLogPrefix = "MovlarkCore: WindowManager: ";
constexpr int kNewWindowAttempts = 25;
constexpr int kGenericAttempts = 15;
constexpr double kRecordSettleSeconds = 0.3;
constexpr double kActivateSettleSeconds = 0.2;
// How long a window manager gets to act on an activation or a resize request.
constexpr auto kActivationWait = std::chrono::milliseconds(500);
constexpr auto kResizeWait = std::chrono::milliseconds(1000);
constexpr auto kDialogCloseWait = std::chrono::milliseconds(1000);
// How long a terminal the script started gets to close its window before it is hung up.
constexpr auto kTerminalCloseWait = std::chrono::milliseconds(2000);
constexpr auto kFocusSettle = std::chrono::milliseconds(150);
constexpr uint16_t kEscapeVirtualKeyCode = 53;
constexpr auto kKeyHold = std::chrono::milliseconds(8);
constexpr int kDBusTimeoutMs = 5000;

// EWMH source indication "pager": window managers honour such requests without focus-stealing
// checks, which is what a script acting for the user wants.
constexpr uint32_t kSourcePager = 2;

void logLine(const std::string& text) {
    log::info(kLogPrefix + text);
}

// ---------------------------------------------------------------------------------------------
// X11 helpers

XcbReply<xcb_get_property_reply_t> property(X11Connection& x, xcb_window_t window, std::string_view name,
                                            xcb_atom_t type, uint32_t longs) {
    xcb_atom_t atom = x.atom(name);
    if (atom == XCB_ATOM_NONE) return nullptr;
    auto reply = fetchReply(x.get(), xcb_get_property_reply,
                            xcb_get_property(x.get(), 0, window, atom, type, 0, longs));
    if (!reply || reply->type == XCB_ATOM_NONE) return nullptr;
    return reply;
}

std::vector<uint32_t> cardinals(const XcbReply<xcb_get_property_reply_t>& reply) {
    if (!reply || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

std::optional<int32_t> pidOf(X11Connection& x, xcb_window_t window) {
    std::vector<uint32_t> pid = cardinals(property(x, window, "_NET_WM_PID", XCB_ATOM_CARDINAL, 1));
    if (pid.empty()) return std::nullopt;
    return static_cast<int32_t>(pid[0]);
}

// The class part of WM_CLASS ("instance\0class\0").
std::optional<std::string> classOf(X11Connection& x, xcb_window_t window) {
    auto reply = property(x, window, "WM_CLASS", XCB_ATOM_STRING, 256);
    if (!reply || reply->format != 8) return std::nullopt;
    std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    std::size_t nul = value.find('\0');
    std::string className = nul == std::string::npos ? value : value.substr(nul + 1);
    return className.substr(0, className.find('\0'));
}

// Managed client windows, front to back (minimised ones included).
std::vector<xcb_window_t> clientList(X11Connection& x) {
    std::vector<uint32_t> stacking =
        cardinals(property(x, x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW, 4096));
    if (stacking.empty())
        stacking = cardinals(property(x, x.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, 4096));
    std::reverse(stacking.begin(), stacking.end());
    return stacking;
}

xcb_window_t activeWindow(X11Connection& x) {
    std::vector<uint32_t> active = cardinals(property(x, x.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, 1));
    return active.empty() ? xcb_window_t(XCB_WINDOW_NONE) : active[0];
}

bool isViewable(X11Connection& x, xcb_window_t window) {
    auto attributes =
        fetchReply(x.get(), xcb_get_window_attributes_reply, xcb_get_window_attributes(x.get(), window));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

bool isDialog(X11Connection& x, xcb_window_t window) {
    std::vector<uint32_t> types = cardinals(property(x, window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32));
    xcb_atom_t dialogType = x.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    if (dialogType != XCB_ATOM_NONE && std::find(types.begin(), types.end(), dialogType) != types.end())
        return true;
    std::vector<uint32_t> transientFor =
        cardinals(property(x, window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, 1));
    return !transientFor.empty() && transientFor[0] != XCB_WINDOW_NONE;
}

// An EWMH request: a client message about `window` sent to the root window, where the window
// manager listens.
void sendRootMessage(X11Connection& x, xcb_window_t window, std::string_view type,
                     std::array<uint32_t, 5> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = x.atom(type);
    if (event.type == XCB_ATOM_NONE) throw X11Error("interning " + std::string(type) + " failed");
    std::copy(data.begin(), data.end(), event.data.data32);
    x.check(xcb_send_event_checked(x.get(), 0, x.root(),
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&event)),
            "sending " + std::string(type));
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool activateOnDisplay(uint32_t windowID) {
    X11Connection x;
    xcb_window_t current = activeWindow(x);
    sendRootMessage(x, windowID, "_NET_ACTIVE_WINDOW", {kSourcePager, XCB_CURRENT_TIME, current, 0, 0});
    return waitUntil([&] { return activeWindow(x) == windowID; }, kActivationWait);
}

void sendEscapeKey(X11Connection& x) {
    std::optional<uint8_t> keycode = X11KeyCodes::x11Keycode(kEscapeVirtualKeyCode);
    if (!keycode) throw X11Error("no X keycode for Escape");
    x.check(
        xcb_test_fake_input_checked(x.get(), XCB_KEY_PRESS, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0),
        "XTest key press");
    std::this_thread::sleep_for(kKeyHold);
    x.check(
        xcb_test_fake_input_checked(x.get(), XCB_KEY_RELEASE, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0),
        "XTest key release");
}

// ---------------------------------------------------------------------------------------------
// Other real seams

void monotonicSleep(double seconds) {
    CurrentTask::checkCancelled();
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    never.wait_until(lock, CurrentTask::token(), until, [] { return false; });
    CurrentTask::checkCancelled();
}

struct DBusErrorHolder {
    DBusError error;
    DBusErrorHolder() { dbus_error_init(&error); }
    ~DBusErrorHolder() { dbus_error_free(&error); }
    std::string text() const { return dbus_error_is_set(&error) ? error.message : "no answer"; }
};

[[noreturn]] void fileManagerFailed(const std::string& why) {
    throw ScriptError::runtimeError(0, "The file manager did not show the folder: " + why);
}

void showFolderOverDBus(const std::string& uri) {
    std::string address = sessionBusAddress();
    if (address.empty()) fileManagerFailed("no session bus");
    std::string why;
    DBusConnectionPtr bus = openPrivateBus(address, &why);
    if (!bus) fileManagerFailed(why);
    DBusErrorHolder error;

    DBusMessagePtr call(dbus_message_new_method_call("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowFolders"));
    if (!call) fileManagerFailed("out of memory");
    const char* folder = uri.c_str();
    const char** folders = &folder;
    const char* startupId = "";
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &folders, 1,
                                  DBUS_TYPE_STRING, &startupId, DBUS_TYPE_INVALID))
        fileManagerFailed("out of memory");
    DBusMessagePtr reply(
        dbus_connection_send_with_reply_and_block(bus.get(), call.get(), kDBusTimeoutMs, &error.error));
    if (!reply) fileManagerFailed(error.text());
}

std::string homeFolderURI() {
    std::string home;
    if (const char* value = std::getenv("HOME"); value && *value)
        home = value;
    else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        home = entry->pw_dir;
    return Workspace::fileURI(home);
}

// Whether `pid` is `ancestor` or one of its descendants: a terminal's window may belong to a
// process its launcher started.
bool processStartedBy(int32_t pid, pid_t ancestor) {
    for (int depth = 0; depth < 32 && pid > 1; ++depth) {
        if (pid == ancestor) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (comm) state ppid …": the command may hold blanks and parentheses.
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) return false;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        int32_t parent = 0;
        if (!(rest >> state >> parent)) return false;
        pid = parent;
    }
    return false;
}

void terminateStartedProgram(pid_t pid) {
    if (pid > 0) ::kill(pid, SIGTERM);
}

bool isCandidate(const CaptureWindow& window) {
    return window.frame.width > 0 && window.frame.height > 0 && window.applicationName.has_value();
}

WindowMatch matchOf(const CaptureWindow& window) {
    return WindowMatch{window.windowID, window.frame, window.titleBarHeight, window.processID};
}

} // namespace

// A window openApp settled on. `opened`: the manager asked for it (launch or file-manager
// request) rather than adopting a window that was already there; only those are closed.
struct RecordedWindow {
    std::string appName;
    uint32_t windowID = 0;
    std::optional<int32_t> processID;
    std::optional<std::string> owner;
    bool opened = false;
    // The program openApp started for this window and so owns (a terminal); none otherwise.
    std::optional<pid_t> started;
};

struct X11WindowManager::Impl {
    std::function<void(const std::string&)> print;
    std::shared_ptr<DialogButtonPresser> presser;
    Seams seams;

    std::mutex mutex; // guards `recorded`; never held across a wait or a call outside
    std::vector<RecordedWindow> recorded;

    void say(bool quiet, const std::string& line) const {
        if (!quiet) print(line);
    }

    // The candidates that belong to the named application, front to back.
    std::vector<CaptureWindow> matching(const std::string& name,
                                        const ApplicationCatalog::Target& target) const {
        std::vector<CaptureWindow> result;
        for (CaptureWindow& window : seams.windows())
            if (isCandidate(window) && ApplicationCatalog::matches(*window.applicationName, name, target))
                result.push_back(std::move(window));
        return result;
    }

    pid_t spawn(const std::vector<std::string>& argv) const {
        try {
            return seams.spawnDetached(argv);
        } catch (const std::exception& error) {
            logLine(argv.front() + " launch failed: " + error.what());
            throw;
        }
    }

    // Starts what the target names; the pid of a started program.
    std::optional<pid_t> launch(const std::string& name, const ApplicationCatalog::Target& target) const {
        using Kind = ApplicationCatalog::Target::Kind;
        switch (target.kind) {
        case Kind::unsupported:
            throw ScriptError::runtimeError(0, target.message);
        case Kind::homeFolder:
            seams.showFolder(homeFolderURI());
            return std::nullopt;
        case Kind::program:
            return spawn(target.argv);
        case Kind::none:
            break;
        }
        throw ScriptError::runtimeError(0, "Application not found: " + name);
    }

    // Waits for a window of the application that is not in `existing`; none after `attempts`.
    std::optional<CaptureWindow> pollForNewWindow(const std::string& name,
                                                  const ApplicationCatalog::Target& target,
                                                  const std::set<uint32_t>& existing, int attempts) const {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            seams.sleep(seams.pollIntervalSeconds);
            std::vector<CaptureWindow> windows;
            try {
                windows = matching(name, target);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                continue; // this attempt is used up
            }
            for (CaptureWindow& window : windows)
                if (!existing.count(window.windowID)) return std::move(window);
        }
        return std::nullopt;
    }

    void record(const std::string& name, const CaptureWindow& window, bool opened,
                std::optional<pid_t> started = std::nullopt) {
        {
            std::lock_guard guard(mutex);
            recorded.push_back(
                {name, window.windowID, window.processID, window.applicationName, opened, started});
        }
        seams.sleep(kRecordSettleSeconds);
    }

    // A terminal of the script's own: a new program, and the window that program (or a process
    // it started) shows, brought to the front as a new terminal window is. A window that was
    // there before, or that another program shows meanwhile (the user's terminal, a terminal of
    // another run), is never taken.
    void openTerminal(const std::string& name, const ApplicationCatalog::Target& target) {
        const std::optional<pid_t> launched = launch(name, target);
        if (!launched) throw ScriptError::runtimeError(0, "Application not found: " + name);
        std::optional<CaptureWindow> found;
        try {
            for (int attempt = 0; attempt < kNewWindowAttempts && !found; ++attempt) {
                seams.sleep(seams.pollIntervalSeconds);
                std::vector<CaptureWindow> windows;
                try {
                    windows = seams.windows();
                } catch (const CancellationError&) {
                    throw;
                } catch (const std::exception&) {
                    continue; // this attempt is used up
                }
                for (CaptureWindow& window : windows)
                    if (isCandidate(window) && window.processID &&
                        processStartedBy(*window.processID, *launched)) {
                        found = std::move(window);
                        break;
                    }
            }
        } catch (...) {
            seams.endProcess(*launched); // nobody else will close it
            throw;
        }
        if (!found) {
            seams.endProcess(*launched);
            throw ScriptError::windowNotFound(name + " was started but showed no window");
        }
        seams.activateWindow(found->windowID);
        record(name, *found, true, *launched);
    }
};

X11WindowManager::X11WindowManager(std::function<void(const std::string&)> print,
                                   std::shared_ptr<DialogButtonPresser> presser)
    : X11WindowManager(std::move(print), std::move(presser), Seams()) {}

X11WindowManager::X11WindowManager(std::function<void(const std::string&)> print,
                                   std::shared_ptr<DialogButtonPresser> presser, Seams seams)
    : impl_(std::make_unique<Impl>()) {
    impl_->print = print ? std::move(print) : [](const std::string& line) {
        std::cout << line << '\n' << std::flush;
    };
    impl_->presser = presser ? std::move(presser) : DialogButtonPresser::standard();
    if (!seams.windows) seams.windows = [] { return CaptureWindow::shareableWindows(); };
    if (!seams.spawnDetached)
        seams.spawnDetached = [](const std::vector<std::string>& argv) {
            return ProcessRunner::spawnDetached(argv);
        };
    if (!seams.showFolder) seams.showFolder = showFolderOverDBus;
    if (!seams.activateWindow) seams.activateWindow = activateOnDisplay;
    if (!seams.sleep) seams.sleep = monotonicSleep;
    if (!seams.endProcess) seams.endProcess = terminateStartedProgram;
    impl_->seams = std::move(seams);
}

X11WindowManager::~X11WindowManager() = default;

// ---------------------------------------------------------------------------------------------
// Lookups

std::set<uint32_t> X11WindowManager::windowIDs(const std::string& appName) {
    std::set<uint32_t> ids;
    for (const CaptureWindow& window : impl_->matching(appName, ApplicationCatalog::resolve(appName)))
        ids.insert(window.windowID);
    return ids;
}

WindowMatch X11WindowManager::findWindow(const std::string& appName) {
    std::set<uint32_t> preferred;
    {
        std::lock_guard guard(impl_->mutex);
        for (const RecordedWindow& entry : impl_->recorded)
            if (ApplicationCatalog::caseFoldedEquals(entry.appName, appName))
                preferred.insert(entry.windowID);
    }
    // A window opened for this name is the one meant, whatever class it carries (a terminal
    // started as "x-terminal-emulator" shows an XTerm window).
    const std::vector<CaptureWindow> all = impl_->seams.windows();
    for (const CaptureWindow& window : all)
        if (isCandidate(window) && preferred.count(window.windowID)) return matchOf(window);
    const ApplicationCatalog::Target target = ApplicationCatalog::resolve(appName);
    for (const CaptureWindow& window : all)
        if (isCandidate(window) && ApplicationCatalog::matches(*window.applicationName, appName, target))
            return matchOf(window);
    throw ScriptError::windowNotFound(appName);
}

WindowMatch X11WindowManager::findWindowByID(uint32_t windowID) {
    return matchOf(resolveWindow(windowID));
}

WindowMatch X11WindowManager::findWindowByPID(int32_t processID) {
    std::optional<CaptureWindow> largest;
    for (CaptureWindow& window : impl_->seams.windows()) {
        if (!isCandidate(window) || window.processID != processID) continue;
        double area = window.frame.width * window.frame.height;
        if (!largest || area > largest->frame.width * largest->frame.height) largest = std::move(window);
    }
    if (!largest) throw ScriptError::windowNotFound("process " + std::to_string(processID));
    return matchOf(*largest);
}

CaptureWindow X11WindowManager::resolveWindow(uint32_t windowID) {
    for (CaptureWindow& window : impl_->seams.windows())
        if (window.windowID == windowID) return std::move(window);
    throw ScriptError::windowNotFound("ID " + std::to_string(windowID));
}

// ---------------------------------------------------------------------------------------------
// Opening and focusing

void X11WindowManager::openApp(const std::string& name) {
    using Kind = ApplicationCatalog::Target::Kind;
    Impl& impl = *impl_;
    const ApplicationCatalog::Target target = ApplicationCatalog::resolve(name);
    if (target.terminal) {
        impl.openTerminal(name, target);
        return;
    }

    // Baseline: the windows that were there before we asked for one.
    std::set<uint32_t> baseline;
    bool baselineKnown = true;
    std::vector<CaptureWindow> running;
    try {
        running = impl.matching(name, target);
        for (const CaptureWindow& window : running)
            baseline.insert(window.windowID);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        baselineKnown = false;
        logLine("Failed to snapshot window IDs for " + name + ": " + describeCurrentException());
    }

    // New-window request. The fixed table's applications always get a new window; any other
    // application that already has a window is only brought to the front.
    bool requested = false;
    std::optional<pid_t> launched;
    if (target.kind == Kind::unsupported || target.fromTable || running.empty()) {
        launched = impl.launch(name, target);
        requested = true;
    } else {
        impl.seams.activateWindow(running.front().windowID);
    }
    // A new window counts as ours when we asked for it and it is new against a known baseline,
    // or it belongs to the program we started.
    auto ours = [&](const CaptureWindow& window) {
        if (!requested) return false;
        if (launched && window.processID == *launched) return true;
        return baselineKnown && !baseline.count(window.windowID);
    };

    if (auto window = impl.pollForNewWindow(name, target, baseline, kNewWindowAttempts)) {
        impl.record(name, *window, ours(*window));
        return;
    }

    std::vector<CaptureWindow> existing;
    try {
        existing = impl.matching(name, target);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
    }
    if (!existing.empty()) {
        logLine("No new window detected for " + name +
                ", using frontmost (ID: " + std::to_string(existing.front().windowID) + ")");
        impl.record(name, existing.front(), false);
        return;
    }

    // Generic attempt: start the application (again); a program that runs without a window
    // usually opens one when started a second time.
    requested = false;
    try {
        launched = impl.launch(name, target);
        requested = true;
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        logLine("generic new-window attempt failed for " + name + ": " + describeCurrentException());
    }
    if (auto window = impl.pollForNewWindow(name, target, {}, kGenericAttempts)) {
        impl.record(name, *window, ours(*window));
        return;
    }

    throw ScriptError::windowNotFound(name + " is running but has no window to target. Open a window in " +
                                      name + " (e.g. File > New, or click its Dock icon), then re-run.");
}

void X11WindowManager::focusApp(const std::string& name) {
    const ApplicationCatalog::Target target = ApplicationCatalog::resolve(name);
    for (const RunningApplication& app : runningApplications()) {
        if (app.name.empty() || !ApplicationCatalog::matches(app.name, name, target)) continue;
        activate(app.processID);
        impl_->seams.sleep(kActivateSettleSeconds);
        return;
    }
    impl_->launch(name, target);
}

std::vector<RunningApplication> X11WindowManager::runningApplications() {
    X11Connection x;
    std::optional<int32_t> activePid;
    if (xcb_window_t active = activeWindow(x); active != XCB_WINDOW_NONE) activePid = pidOf(x, active);
    std::vector<RunningApplication> apps;
    for (xcb_window_t window : clientList(x)) {
        std::optional<int32_t> pid = pidOf(x, window);
        if (!pid) continue;
        if (std::any_of(apps.begin(), apps.end(), [&](const auto& app) { return app.processID == *pid; }))
            continue;
        apps.push_back({*pid, classOf(x, window).value_or(""), activePid == pid});
    }
    return apps;
}

bool X11WindowManager::activate(int32_t processID) {
    std::optional<uint32_t> front;
    {
        X11Connection x;
        for (xcb_window_t window : clientList(x))
            if (pidOf(x, window) == processID) {
                front = window;
                break;
            }
    }
    return front && impl_->seams.activateWindow(*front);
}

// ---------------------------------------------------------------------------------------------
// Resizing, Safari, dialogs, clean-up

void X11WindowManager::resizeWindow(const std::string& appName, int64_t width, int64_t height) {
    const WindowMatch match = findWindow(appName);
    const std::string key = scripttext::lowercased(appName);
    const bool toOrigin = key == "terminal" || key == "finder";

    X11Connection x;
    // The size asked for is the whole frame's; the request carries the client's.
    std::vector<uint32_t> extents =
        cardinals(property(x, match.windowID, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4));
    if (extents.size() != 4) extents = {0, 0, 0, 0};
    auto clientSize = [](int64_t frame, int64_t decoration) {
        return static_cast<uint32_t>(std::clamp<int64_t>(frame - decoration, 1, 32767));
    };
    const uint32_t clientWidth = clientSize(width, int64_t(extents[0]) + extents[1]);
    const uint32_t clientHeight = clientSize(height, int64_t(extents[2]) + extents[3]);

    constexpr uint32_t kNorthWestGravity = 1;
    uint32_t flags = kNorthWestGravity | (1u << 10) | (1u << 11) | (kSourcePager << 12);
    if (toOrigin) flags |= (1u << 8) | (1u << 9);
    sendRootMessage(x, match.windowID, "_NET_MOVERESIZE_WINDOW", {flags, 0, 0, clientWidth, clientHeight});

    // The window manager acts asynchronously; give it a moment so that the next lookup sees the
    // new frame.
    waitUntil(
        [&] {
            auto now = CaptureWindow::find(match.windowID);
            if (!now) return true;
            bool sized = now->frame.width == double(clientWidth + extents[0] + extents[1]) &&
                         now->frame.height == double(clientHeight + extents[2] + extents[3]);
            bool placed = !toOrigin || (now->frame.x == 0 && now->frame.y == 0);
            return sized && placed;
        },
        kResizeWait);
}

void X11WindowManager::navigateSafari(const std::string&) {
    throw ScriptError::runtimeError(0, ApplicationCatalog::resolve("safari").message);
}

namespace {

bool accessibilityGranted(const std::function<void(bool, const std::string&)>& say, bool quiet,
                          const std::string& command) {
    bool trusted = false;
    try {
        trusted = PermissionProbe::current()->accessibilityTrusted();
    } catch (const std::exception&) {
    }
    if (!trusted)
        say(quiet,
            "Warning: " + PermissionTexts::accessibilityRequired("run " + command) + " Then re-run.");
    return trusted;
}

} // namespace

void X11WindowManager::dismissDialog(const std::optional<std::string>& appName,
                                     const std::optional<std::string>& button, bool quiet) {
    Impl& impl = *impl_;
    auto say = [&](bool q, const std::string& line) { impl.say(q, line); };
    if (!appName || appName->empty()) {
        say(quiet, "Warning: dismiss-dialog called with no app name — skipping");
        return;
    }
    const std::string& app = *appName;
    try {
        if (button) {
            if (!accessibilityGranted(say, quiet, "dismiss-dialog")) return;
            std::optional<int32_t> pid;
            const auto target = ApplicationCatalog::resolve(app);
            for (const RunningApplication& running : runningApplications())
                if (!running.name.empty() && ApplicationCatalog::matches(running.name, app, target)) {
                    pid = running.processID;
                    break;
                }
            if (impl.presser->press(app, pid, *button) == DialogButtonPresser::Result::clicked)
                say(quiet, "Dismissed dialog in " + app + " — clicked '" + *button + "'");
            else
                say(quiet, "Warning: dismiss-dialog found no '" + *button + "' button in a dialog of " + app);
            return;
        }

        // Escape only reaches a dialog that exists and is active; focus goes back afterwards.
        const auto target = ApplicationCatalog::resolve(app);
        X11Connection x;
        std::optional<xcb_window_t> dialog;
        for (xcb_window_t window : clientList(x)) {
            std::optional<std::string> owner = classOf(x, window);
            if (owner && ApplicationCatalog::matches(*owner, app, target) && isViewable(x, window) &&
                isDialog(x, window)) {
                dialog = window;
                break;
            }
        }
        if (!dialog) return;
        if (!x.hasExtension(&xcb_test_id)) {
            logLine("XTest is not available; no Escape sent to the dialog of " + app);
            return;
        }
        const xcb_window_t previous = activeWindow(x);
        if (!impl.seams.activateWindow(*dialog)) {
            logLine("The dialog of " + app + " did not become active; no Escape sent");
            return;
        }
        sendEscapeKey(x);
        // A closing dialog hands focus to its parent; give focus back only after that hand-over,
        // and once more if it came late, or the window manager's move undoes ours.
        waitUntil([&] { return !isViewable(x, *dialog) && activeWindow(x) != *dialog; }, kDialogCloseWait);
        if (previous != XCB_WINDOW_NONE && previous != *dialog && isViewable(x, previous)) {
            impl.seams.activateWindow(previous);
            std::this_thread::sleep_for(kFocusSettle);
            if (activeWindow(x) != previous && isViewable(x, previous)) impl.seams.activateWindow(previous);
        }
        say(quiet, "Dismissed dialog in " + app + " — sent Escape");
    } catch (const std::exception& error) {
        logLine("dismiss-dialog for " + app + " failed: " + error.what());
    }
}

void X11WindowManager::clickButtonInDialog(const std::optional<std::string>& appName,
                                           const std::string& button, bool quiet) {
    Impl& impl = *impl_;
    auto say = [&](bool q, const std::string& line) { impl.say(q, line); };
    if (!appName || appName->empty()) {
        say(quiet, "Warning: click-button-in-dialog called with no app name — skipping");
        return;
    }
    const std::string& app = *appName;
    if (!accessibilityGranted(say, quiet, "click-button-in-dialog")) return;
    DialogButtonPresser::Result result = DialogButtonPresser::Result::noDialog;
    try {
        std::optional<int32_t> pid;
        const auto target = ApplicationCatalog::resolve(app);
        for (const RunningApplication& running : runningApplications())
            if (!running.name.empty() && ApplicationCatalog::matches(running.name, app, target)) {
                pid = running.processID;
                break;
            }
        result = impl.presser->press(app, pid, button);
    } catch (const std::exception& error) {
        logLine("click-button-in-dialog for " + app + " failed: " + error.what());
    }
    if (result == DialogButtonPresser::Result::clicked)
        say(quiet, "Clicked '" + button + "' in " + app + " dialog");
    else
        say(quiet, "Warning: click-button-in-dialog found no '" + button + "' button in a dialog of " + app);
}

void X11WindowManager::cleanupScriptWindows() {
    std::vector<RecordedWindow> entries, closing;
    {
        std::lock_guard guard(impl_->mutex);
        entries = impl_->recorded;
    }
    for (const RecordedWindow& entry : entries) {
        if (!entry.opened) continue;
        const std::string id = std::to_string(entry.windowID);
        try {
            // Window ids are reused once a window is gone: close only what is still the window
            // we recorded.
            std::optional<CaptureWindow> now = CaptureWindow::find(entry.windowID);
            if (!now || now->processID != entry.processID || now->applicationName != entry.owner) {
                logLine("Window " + id + " of " + entry.appName + " is gone; not closing");
                continue;
            }
            X11Connection x;
            sendRootMessage(x, entry.windowID, "_NET_CLOSE_WINDOW",
                            {XCB_CURRENT_TIME, kSourcePager, 0, 0, 0});
            if (entry.started) closing.push_back(entry);
        } catch (const std::exception& error) {
            logLine("Failed to close window " + id + " for " + entry.appName + ": " + error.what());
        }
    }
    // A terminal the script started is its own to end: one that keeps its window (a program in it
    // that asks before closing) is hung up, as closing a terminal hangs up what runs in it.
    for (const RecordedWindow& entry : closing) {
        auto stillOurs = [&] {
            std::optional<CaptureWindow> now = CaptureWindow::find(entry.windowID);
            return now && now->processID == entry.processID;
        };
        try {
            if (waitUntil([&] { return !stillOurs(); }, kTerminalCloseWait)) continue;
            if (stillOurs() && entry.processID && processStartedBy(*entry.processID, *entry.started)) {
                logLine("Window " + std::to_string(entry.windowID) + " of " + entry.appName +
                        " did not close; hanging up its terminal");
                ::kill(*entry.processID, SIGHUP);
            }
        } catch (const std::exception& error) {
            logLine("Failed to close the terminal of " + entry.appName + ": " + error.what());
        }
    }
    std::lock_guard guard(impl_->mutex);
    impl_->recorded.clear();
}

} // namespace movlark
