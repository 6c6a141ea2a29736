#include "Driving/X11WindowManager.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/Log.hpp"
#include "Platform/PermissionProbe.hpp"
#include "Platform/PermissionTexts.hpp"
#include "Platform/ProcessRunner.hpp"
#include "Platform/StartedProgram.hpp"
#include "Platform/X11Connection.hpp"
#include "Platform/X11KeyCodes.hpp"
#include "Driving/ApplicationCatalog.hpp"
#include "Driving/DemoDriverError.hpp"
#include "Driving/EWMHWindows.hpp"
#include "Driving/FirstPaint.hpp"
#include "Driving/ScriptError.hpp"
#include "Driving/ScriptProgramEnding.hpp"
#include "Driving/StartProgress.hpp"
#include "Driving/X11WindowManagerSeams.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace movlark {

namespace {

constexpr const char* kLogPrefix = "MovlarkCore: WindowManager: ";
constexpr int kNewWindowAttempts = 25;
constexpr int kGenericAttempts = 15;
// Detection attempts in a row that see only a dialog of the started program before openApp takes
// it for the program's window or says that it holds the window back.
constexpr int kDialogOnlyAttempts = 5;
// Detection attempts after a launch was handed over to a running instance before its existing
// window is taken: the new window it opens may map a moment after the hand-over.
constexpr int kHandOverAttempts = 5;
constexpr double kRecordSettleSeconds = 0.3;
// How long a window that was asked for may stay undrawn before openApp goes on without the
// drawing: longer than a GTK 4 application takes under software rendering on a busy machine.
constexpr double kFirstPaintSeconds = 3.0;
constexpr double kActivateSettleSeconds = 0.2;
// How long a window manager gets to act on an activation request.
constexpr auto kActivationWait = std::chrono::milliseconds(500);
constexpr auto kDialogCloseWait = std::chrono::milliseconds(1000);
// How long a started program gets for each of SIGTERM and SIGKILL to end it.
constexpr auto kEndGrace = std::chrono::milliseconds(1000);
constexpr auto kFocusSettle = std::chrono::milliseconds(150);
constexpr uint16_t kEscapeVirtualKeyCode = 53;
constexpr auto kKeyHold = std::chrono::milliseconds(8);

void logLine(const std::string& text) {
    log::info(kLogPrefix + text);
}

using namespace ewmh;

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

void closeOnDisplay(uint32_t windowID) {
    X11Connection x;
    sendRootMessage(x, windowID, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, kSourcePager, 0, 0, 0});
}

bool isCandidate(const CaptureWindow& window) {
    return window.frame.width > 0 && window.frame.height > 0 && window.applicationName.has_value();
}

// What a lookup by application hands a script: the application's own window, never a dialog,
// prompt or palette of it.
bool isMainCandidate(const CaptureWindow& window) {
    return isCandidate(window) && window.isMainWindow;
}

// Why an application a script opened cannot be used: it came up with `dialog` in front.
std::string openedWithADialog(const std::string& name, const CaptureWindow& dialog) {
    return name + " opened with a dialog ('" + dialog.title + "') in front of its window: answer it in " + name +
           " yourself, then re-run";
}

// Whether `dialog`, all that a program started for `target` shows, stands in front of a window the
// program has yet to show: a desktop application opens a window of its own, and a modal dialog it
// raises first holds that window back until it is answered (a restore prompt). A program on PATH
// may be nothing but a question box (zenity, a script's message), and a dialog that holds nothing
// back (a settings dialog) is the application's window.
bool holdsItsWindowBack(const ApplicationCatalog::Target& target, const CaptureWindow& dialog) {
    return target.desktopApplication && dialog.isModal;
}

WindowMatch matchOf(const CaptureWindow& window) {
    return WindowMatch{window.windowID, window.frame, window.titleBarHeight, window.processID};
}

} // namespace

// A window openApp settled on.
struct RecordedWindow {
    std::string appName;
    uint32_t windowID = 0;
    std::optional<int32_t> processID;
    std::optional<std::string> owner;
    // The manager asked for this window rather than adopting one that was there: clean-up closes it.
    bool opened = false;
    // It belongs to a program the manager started, which clean-up ends as a whole.
    bool ofStartedProgram = false;
};

// What openApp's detection settled on: a window of a program it started, or the window a
// running instance showed when the launch was handed over to it.
struct Settled {
    CaptureWindow window;
    bool ofStartedProgram = false;
    bool opened = false;
};

struct X11WindowManager::Impl {
    std::function<void(const std::string&)> print;
    std::shared_ptr<DialogButtonPresser> presser;
    Seams seams;

    std::mutex mutex; // guards `recorded` and `started`; never held across a wait or a call outside
    std::vector<RecordedWindow> recorded;
    std::vector<ScriptProgram> started;

    // The connection windowClosed asks on, opened on first use and afresh after a failure.
    std::mutex watchMutex;
    std::unique_ptr<X11Connection> watchConnection;

    std::unique_ptr<OwnWebKitBrowser> safari; // what navigateSafari opened

    // The real seams' record of the programs spawnDetached started, noted while they run.
    std::mutex programsMutex;
    std::map<pid_t, StartedProgram> programs;

    StartedProgram program(pid_t launched) {
        std::lock_guard guard(programsMutex);
        return programs.try_emplace(launched, launched).first->second;
    }

    void say(bool quiet, const std::string& line) const {
        if (!quiet) print(line);
    }

    // The candidates that belong to the named application, front to back.
    std::vector<CaptureWindow> matching(const std::string& name,
                                        const ApplicationCatalog::Target& target) const {
        std::vector<CaptureWindow> result;
        for (CaptureWindow& window : seams.windows())
            if (isMainCandidate(window) && ApplicationCatalog::matches(*window.applicationName, name, target))
                result.push_back(std::move(window));
        return result;
    }

    // Starts a program of the manager's own, for `name`: clean-up ends it.
    pid_t start(const std::string& name, const std::vector<std::string>& argv) {
        pid_t pid = 0;
        try {
            pid = seams.spawnDetached(argv);
        } catch (const std::exception& error) {
            logLine(argv.front() + " launch failed: " + error.what());
            throw;
        }
        std::lock_guard guard(mutex);
        started.push_back({name, pid});
        return pid;
    }

    bool anyRunning(const std::vector<pid_t>& launched) const {
        return std::any_of(launched.begin(), launched.end(), [&](pid_t pid) { return seams.running(pid); });
    }
    // Programs still busy starting get more time than the usual attempts for their window.
    bool stillStarting(const StartProgress& progress, const std::vector<pid_t>& launched) const {
        return progress.stillStarting() && anyRunning(launched);
    }
    bool ownedByAny(const std::vector<pid_t>& launched, int32_t process) const {
        return std::any_of(launched.begin(), launched.end(),
                           [&](pid_t pid) { return seams.owns(pid, process); });
    }
    // Ends what openApp started and will not use: nobody else would.
    void endUnused(const std::vector<pid_t>& launched) const {
        for (pid_t pid : launched)
            if (seams.running(pid)) seams.endProcess(pid);
    }

    // Starts what the target names; the pid of a started program.
    std::optional<pid_t> launch(const std::string& name, const ApplicationCatalog::Target& target) {
        using Kind = ApplicationCatalog::Target::Kind;
        switch (target.kind) {
        case Kind::unsupported:
            throw ScriptError::runtimeError(0, target.message);
        case Kind::homeFolder:
            seams.showFolder(wmseams::homeFolderURI());
            return std::nullopt;
        case Kind::program:
            return start(name, target.argv);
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
            std::optional<std::vector<CaptureWindow>> windows = matchingIfReadable(name, target);
            if (!windows) continue; // this attempt is used up
            for (CaptureWindow& window : *windows)
                if (!existing.count(window.windowID)) return std::move(window);
        }
        return std::nullopt;
    }

    // The application's windows; none when the window list could not be read.
    std::optional<std::vector<CaptureWindow>> matchingIfReadable(const std::string& name,
                                                                 const ApplicationCatalog::Target& target) const {
        try {
            return matching(name, target);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Remembers the window openApp settled on; a window that has just been asked for gets the
    // time its application needs to draw into it, then a moment to settle.
    void record(const std::string& name, const CaptureWindow& window, bool opened, bool ofStartedProgram,
                bool settle = true) {
        {
            std::lock_guard guard(mutex);
            recorded.push_back({name, window.windowID, window.processID, window.applicationName, opened,
                                ofStartedProgram});
        }
        if (!settle) return;
        awaitFirstPaint(name, window.windowID);
        seams.sleep(kRecordSettleSeconds);
    }

    // A window that cannot be watched, or stays undrawn, is used all the same: the script goes
    // on as it would have without the wait.
    void awaitFirstPaint(const std::string& name, uint32_t windowID) const {
        const std::string id = std::to_string(windowID);
        try {
            if (!seams.waitForPaint(windowID, kFirstPaintSeconds))
                logLine(name + " drew nothing into its window (ID: " + id + ") within " +
                        std::to_string(int(kFirstPaintSeconds)) + " s; going on");
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            logLine("Could not watch window " + id + " of " + name + " for its first drawing: " + error.what());
        }
    }

    // One detection attempt's window list; none when the list could not be read (the attempt is
    // used up).
    std::optional<std::vector<CaptureWindow>> windowsForAttempt() const {
        seams.sleep(seams.pollIntervalSeconds);
        try {
            return seams.windows();
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // A dialog of the programs started (palettes, toolbars and splash screens are not dialogs).
    std::optional<CaptureWindow> ownDialog(std::vector<CaptureWindow>& windows, const std::vector<pid_t>& launched) const {
        for (CaptureWindow& window : windows)
            if (isCandidate(window) && window.isDialog && window.processID && ownedByAny(launched, *window.processID))
                return std::move(window);
        return std::nullopt;
    }

    std::optional<CaptureWindow> ownWindow(std::vector<CaptureWindow>& windows,
                                           const std::vector<pid_t>& launched) const {
        for (CaptureWindow& window : windows)
            if (isMainCandidate(window) && window.processID && ownedByAny(launched, *window.processID))
                return std::move(window);
        return std::nullopt;
    }

    // Waits for a window of the programs started for `name`, past `attempts` while they are still
    // starting. When everything they started has ended without one, the launch was handed over
    // to a running instance of the application (single-instance applications do that): a window
    // of the application that was not in `baseline` is the one it opened for us; otherwise, one
    // attempt later, the application's front window is the one it raised.
    std::optional<Settled> waitForProgramWindow(const std::string& name, const ApplicationCatalog::Target& target,
                                                const std::vector<pid_t>& launched,
                                                const std::optional<std::set<uint32_t>>& baseline,
                                                int attempts, StartProgress& progress) const {
        std::optional<int> endedAt;
        int dialogOnly = 0; // attempts in a row that saw a dialog of the program and no window
        for (int attempt = 0; attempt < attempts || stillStarting(progress, launched); ++attempt) {
            std::optional<std::vector<CaptureWindow>> windows = windowsForAttempt();
            progress.look();
            if (!windows) continue;
            if (std::optional<CaptureWindow> own = ownWindow(*windows, launched))
                return Settled{std::move(*own), true, true};
            if (std::optional<CaptureWindow> dialog = ownDialog(*windows, launched)) {
                if (++dialogOnly < kDialogOnlyAttempts) continue;
                // A prompt the program raises before its window (a session restore after a crash)
                // waits for an answer only its user can give. A dialog that is all the program
                // shows otherwise is its window (a question box, zenity).
                if (holdsItsWindowBack(target, *dialog))
                    throw ScriptError::runtimeError(0, openedWithADialog(name, *dialog));
                return Settled{std::move(*dialog), true, true};
            }
            dialogOnly = 0;
            if (anyRunning(launched)) continue;
            if (!endedAt) endedAt = attempt;
            std::vector<CaptureWindow> application;
            for (CaptureWindow& window : *windows)
                if (isMainCandidate(window) && ApplicationCatalog::matches(*window.applicationName, name, target))
                    application.push_back(std::move(window));
            for (CaptureWindow& window : application)
                if (baseline && !baseline->count(window.windowID)) return Settled{std::move(window), false, true};
            if (!application.empty() && attempt >= *endedAt + kHandOverAttempts)
                return Settled{std::move(application.front()), false, false};
        }
        return std::nullopt;
    }

    // A program of ours that shows a dialog for the window it opened (transient for it, or in
    // front of it) would take the script's keys into the dialog: the program is ended and the
    // statement fails, saying so. Its other windows (a tool palette, a toolbar) are left alone.
    void refuseDialogInFront(const std::string& name, const std::vector<pid_t>& launched, uint32_t mainWindow) {
        try {
            std::vector<CaptureWindow> all = seams.windows(); // front to back
            bool behindMain = false;
            for (const CaptureWindow& window : all) {
                if (window.windowID == mainWindow) behindMain = true;
                if (!isCandidate(window) || !window.isDialog || !window.processID ||
                    !ownedByAny(launched, *window.processID))
                    continue;
                if (behindMain && window.transientFor != mainWindow) continue;
                endUnused(launched);
                throw ScriptError::runtimeError(0, openedWithADialog(name, window));
            }
        } catch (const ScriptError&) {
            throw;
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            // A window list that cannot be read shows no dialog either.
        }
    }

    // Says on the console that the script was handed a window it did not open (the user's own,
    // perhaps with their work in it).
    void sayAdopted(const std::string& name, uint32_t windowID) const {
        logLine(name + " is running; using its window (ID: " + std::to_string(windowID) + ")");
        print("Note: " + name + " opened no new window; using its window that was already open (ID: " +
              std::to_string(windowID) + "), which this run did not open: what the script types goes into that "
              "window");
    }

    // A running application with a window is used as it is (a script attaches to it): its
    // front window, found by the application's identity, not whatever is frontmost. It is not the
    // run's program, so clean-up neither closes nor ends it. False when it shows no window.
    bool useRunning(const std::string& name, const ApplicationCatalog::Target& target) {
        const std::optional<std::vector<CaptureWindow>> running = matchingIfReadable(name, target);
        if (!running || running->empty()) return false;
        const CaptureWindow& front = running->front();
        sayAdopted(name, front.windowID);
        seams.activateWindow(front.windowID);
        record(name, front, false, false, false);
        return true;
    }

    void openProgram(const std::string& name, const ApplicationCatalog::Target& target) {
        // Baseline: the application's windows before the launch, which a hand-over may raise but
        // never counts as new.
        // `before`: every window there was, which a failed launch never closes.
        std::optional<std::set<uint32_t>> baseline;
        std::set<uint32_t> before;
        try {
            baseline.emplace();
            for (const CaptureWindow& window : seams.windows()) {
                before.insert(window.windowID);
                if (isMainCandidate(window) &&
                    ApplicationCatalog::matches(*window.applicationName, name, target))
                    baseline->insert(window.windowID);
            }
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            baseline.reset();
            logLine("Failed to snapshot window IDs for " + name + ": " + describeCurrentException());
        }

        // Started again even when it runs: a single-instance application (most GTK and Qt editors)
        // opens a new window then, so a run never types into the user's open document.
        std::vector<pid_t> launched{start(name, target.argv)};
        StartProgress progress(seams.processorTime, launched, seams.pollIntervalSeconds);
        std::optional<Settled> settled;
        try {
            settled = waitForProgramWindow(name, target, launched, baseline, kNewWindowAttempts, progress);
            if (!settled) {
                // A program still starting gets more time. When all it started has ended and the
                // application shows nothing, a windowless instance took the launch: a second
                // start often finds it ready to show a window.
                if (!anyRunning(launched)) {
                    try {
                        launched.push_back(start(name, target.argv));
                    } catch (const CancellationError&) {
                        throw;
                    } catch (const std::exception&) {
                        logLine("generic new-window attempt failed for " + name + ": " +
                                describeCurrentException());
                    }
                }
                settled = waitForProgramWindow(name, target, launched, baseline, kGenericAttempts, progress);
            }
        } catch (...) {
            endUnused(launched);
            if (baseline) closeWindowsOpenedMeanwhile(name, target, before, launched, seams, *presser);
            throw;
        }
        if (!settled) {
            endUnused(launched);
            if (baseline && !baseline->empty() && useRunning(name, target)) return;
            if (baseline) closeWindowsOpenedMeanwhile(name, target, before, launched, seams, *presser);
            throw ScriptError::windowNotFound(name + " was started but showed no window");
        }
        const CaptureWindow& window = settled->window;
        if (!settled->ofStartedProgram && settled->opened)
            logLine(name + " handed the launch to its running instance; using its new window (ID: " +
                    std::to_string(window.windowID) + ")");
        if (!settled->opened) sayAdopted(name, window.windowID);
        // Programs of ours that showed nothing are of no use; one whose window we took stays.
        std::vector<pid_t> unused;
        for (pid_t pid : launched)
            if (!window.processID || !seams.owns(pid, *window.processID)) unused.push_back(pid);
        endUnused(unused);
        if (settled->opened) {
            record(name, window, true, settled->ofStartedProgram);
            if (settled->ofStartedProgram) refuseDialogInFront(name, launched, window.windowID);
        } else {
            // The running instance's own window, already there: to the front, nothing to settle.
            seams.activateWindow(window.windowID);
            record(name, window, false, false, false);
        }
    }

    // A terminal of the script's own: a new program, and the window that program (or a process
    // it started) shows, brought to the front as a new terminal window is. A window that was
    // there before, or that another program shows meanwhile (the user's terminal, a terminal of
    // another run), is never taken.
    void openTerminal(const std::string& name, const ApplicationCatalog::Target& target) {
        const std::vector<pid_t> launched{start(name, target.argv)};
        StartProgress progress(seams.processorTime, launched, seams.pollIntervalSeconds);
        std::optional<CaptureWindow> found;
        try {
            for (int attempt = 0;
                 !found && (attempt < kNewWindowAttempts || stillStarting(progress, launched)); ++attempt) {
                std::optional<std::vector<CaptureWindow>> windows = windowsForAttempt();
                progress.look();
                if (windows) found = ownWindow(*windows, launched);
            }
        } catch (...) {
            endUnused(launched);
            throw;
        }
        if (!found) {
            endUnused(launched);
            throw ScriptError::windowNotFound(name + " was started but showed no window");
        }
        seams.activateWindow(found->windowID);
        record(name, *found, true, true);
    }

    // The file manager shows the folder in a window of its own process, which it keeps: the new
    // window is the script's, the process is not.
    void openFileManager(const std::string& name, const ApplicationCatalog::Target& target) {
        std::set<uint32_t> baseline;
        bool baselineKnown = true;
        try {
            for (const CaptureWindow& window : matching(name, target))
                baseline.insert(window.windowID);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            baselineKnown = false;
            logLine("Failed to snapshot window IDs for " + name + ": " + describeCurrentException());
        }
        launch(name, target);
        if (auto window = pollForNewWindow(name, target, baseline, kNewWindowAttempts)) {
            record(name, *window, baselineKnown, false);
            return;
        }
        std::vector<CaptureWindow> existing;
        try {
            existing = matching(name, target);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
        }
        if (!existing.empty()) {
            logLine("No new window detected for " + name +
                    ", using frontmost (ID: " + std::to_string(existing.front().windowID) + ")");
            record(name, existing.front(), false, false);
            return;
        }
        bool requested = false;
        try {
            launch(name, target);
            requested = true;
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            logLine("generic new-window attempt failed for " + name + ": " + describeCurrentException());
        }
        if (auto window = pollForNewWindow(name, target, {}, kGenericAttempts)) {
            record(name, *window, requested, false);
            return;
        }
        throw ScriptError::windowNotFound(name + " is running but has no window to target. Open a window in " +
                                          name + " (e.g. File > New, or open it again from the applications menu), then re-run.");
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
    Impl* impl = impl_.get();
    if (!seams.spawnDetached)
        seams.spawnDetached = [impl](const std::vector<std::string>& argv) {
            const pid_t pid = ProcessRunner::spawnDetached(argv);
            impl->program(pid); // notes its session while it runs
            return pid;
        };
    if (!seams.showFolder) seams.showFolder = wmseams::showFolderOverDBus;
    if (!seams.activateWindow) seams.activateWindow = activateOnDisplay;
    if (!seams.sleep) seams.sleep = wmseams::monotonicSleep;
    if (!seams.waitForPaint)
        seams.waitForPaint = [](uint32_t windowID, double seconds) {
            return FirstPaint::wait(windowID, std::chrono::milliseconds(std::lround(seconds * 1000)));
        };
    if (!seams.owns)
        seams.owns = [impl](pid_t launched, int32_t process) { return impl->program(launched).owns(process); };
    if (!seams.running) seams.running = [impl](pid_t launched) { return impl->program(launched).running(); };
    if (!seams.processorTime)
        seams.processorTime = [impl](pid_t launched) {
            return std::optional<unsigned long long>(impl->program(launched).processorTime());
        };
    if (!seams.closeWindow) seams.closeWindow = closeOnDisplay;
    if (!seams.endProcess)
        seams.endProcess = [impl](pid_t launched) { impl->program(launched).end(kEndGrace, kEndGrace); };
    impl_->safari = std::make_unique<OwnWebKitBrowser>(seams.webKitBrowser);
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
    // The application's main window; only an application that shows nothing else (a question
    // box a script runs) is its dialog.
    const ApplicationCatalog::Target target = ApplicationCatalog::resolve(appName);
    const CaptureWindow* other = nullptr;
    for (const CaptureWindow& window : all) {
        if (!isCandidate(window) || !ApplicationCatalog::matches(*window.applicationName, appName, target)) continue;
        if (window.isMainWindow) return matchOf(window);
        if (!other) other = &window;
    }
    if (other) return matchOf(*other);
    throw ScriptError::windowNotFound(appName);
}

WindowMatch X11WindowManager::findWindowByID(uint32_t windowID) {
    return matchOf(resolveWindow(windowID));
}

WindowMatch X11WindowManager::findWindowByPID(int32_t processID) {
    // The process's own windows first; a dialog only when it shows nothing else.
    std::optional<CaptureWindow> largest;
    for (CaptureWindow& window : impl_->seams.windows()) {
        if (!isCandidate(window) || window.processID != processID) continue;
        if (largest && largest->isMainWindow && !window.isMainWindow) continue;
        double area = window.frame.width * window.frame.height;
        if (!largest || (window.isMainWindow && !largest->isMainWindow) ||
            area > largest->frame.width * largest->frame.height)
            largest = std::move(window);
    }
    if (!largest) throw ScriptError::windowNotFound("process " + std::to_string(processID));
    return matchOf(*largest);
}

CaptureWindow X11WindowManager::resolveWindow(uint32_t windowID) {
    for (CaptureWindow& window : impl_->seams.windows())
        if (window.windowID == windowID) return std::move(window);
    throw ScriptError::windowNotFound("ID " + std::to_string(windowID));
}

bool X11WindowManager::windowClosed(uint32_t windowID) {
    std::lock_guard guard(impl_->watchMutex);
    try {
        if (!impl_->watchConnection) impl_->watchConnection = std::make_unique<X11Connection>();
        X11Connection& x = *impl_->watchConnection;
        auto attributes =
            fetchReply(x.get(), xcb_get_window_attributes_reply, xcb_get_window_attributes(x.get(), windowID));
        if (xcb_connection_has_error(x.get())) throw X11Error("the display connection broke");
        if (!attributes) return true; // destroyed
        const std::vector<xcb_window_t> listed = clientList(x);
        // Without a window manager's list nothing can be told but that the window exists.
        return !listed.empty() && std::find(listed.begin(), listed.end(), windowID) == listed.end();
    } catch (const std::exception& error) {
        impl_->watchConnection.reset();
        logLine("Could not tell whether window " + std::to_string(windowID) + " is still there: " + error.what());
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and focusing

void X11WindowManager::openApp(const std::string& name) {
    using Kind = ApplicationCatalog::Target::Kind;
    const ApplicationCatalog::Target target = ApplicationCatalog::resolve(name);
    if (target.terminal)
        impl_->openTerminal(name, target);
    else if (target.kind == Kind::program)
        impl_->openProgram(name, target);
    else if (target.kind == Kind::homeFolder)
        impl_->openFileManager(name, target);
    else if (target.kind == Kind::unsupported || !impl_->useRunning(name, target))
        impl_->launch(name, target); // says why nothing can be opened
}

std::optional<uint32_t> X11WindowManager::lastOpenedWindow() const {
    std::lock_guard guard(impl_->mutex);
    if (impl_->recorded.empty()) return std::nullopt;
    return impl_->recorded.back().windowID;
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
// Safari, dialogs, clean-up (resizing: X11WindowResize.cpp)

int32_t X11WindowManager::navigateSafari(const std::string& url) {
    try {
        return impl_->safari->show(url);
    } catch (const DemoDriverError& error) {
        throw ScriptError::runtimeError(0, error.description());
    }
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
    Impl& impl = *impl_;
    std::vector<RecordedWindow> entries;
    std::vector<ScriptProgram> programs;
    {
        std::lock_guard guard(impl.mutex);
        entries = impl.recorded;
        programs = impl.started;
    }
    // Windows a running instance opened for the script: closed, their program left alone.
    std::vector<LentWindow> lent;
    for (const RecordedWindow& entry : entries)
        if (entry.opened && !entry.ofStartedProgram)
            lent.push_back({entry.appName, entry.windowID, entry.processID, entry.owner});
    closeLentWindows(lent, impl.seams, *impl.presser);
    std::set<uint32_t> handed;
    for (const RecordedWindow& entry : entries)
        if (entry.ofStartedProgram) handed.insert(entry.windowID);
    endScriptPrograms(programs, impl.seams, *impl.presser, handed);
    impl.safari->end();
    std::lock_guard guard(impl.mutex);
    impl.recorded.clear();
    impl.started.erase(impl.started.begin(), impl.started.begin() + std::ptrdiff_t(programs.size()));
}

} // namespace movlark
