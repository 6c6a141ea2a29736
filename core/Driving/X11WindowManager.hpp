#pragma once

#include "Driving/DialogButtonPresser.hpp"
#include "Driving/WebKitBrowserLauncher.hpp"
#include "Driving/WindowManager.hpp"

#include <sys/types.h>

#include <functional>
#include <memory>

namespace movlark {

// Window control on $DISPLAY through EWMH, application launching through desktop entries and
// PATH (ApplicationCatalog), dialogs through the window manager and AT-SPI.
//
// Application names match a window when its owner (the WM_CLASS class) contains the name
// without regard to case, or when the name's catalog entry names the window's class ("Terminal"
// finds xterm windows).
//
// Every program the manager starts is its own: openApp starts the application and takes only a
// window of that program (or of a process it started), never a window that was there before or
// one another program shows meanwhile. The one exception is a hand-over: a single-instance
// application's launcher passes the launch to the running instance and ends at once, and that
// instance maps a new window or raises the one it has; openApp then takes that window of the
// application, found by its identity, without waiting any longer. cleanupScriptWindows closes the
// windows of the programs the manager started and ends those programs (close, SIGTERM, SIGKILL),
// unsaved work included; of a running instance that took a hand-over it closes only a window
// that instance opened for the script, and ends nothing. A terminal is always a program of its
// own, so a script never types into the user's terminal or another run's. A window openApp
// asked for is handed over once its application has drawn into it (a few seconds at most), so
// that nothing recorded or clicked next meets an empty window; a running application's window is
// used at once.
class X11WindowManager : public WindowManager {
public:
    // Everything the manager does to the world outside the X requests, so that tests can run its
    // lookups and openApp's schedule on fakes. An empty member takes the real form.
    struct Seams {
        // The shareable windows, front to back (CaptureWindow::shareableWindows()).
        std::function<std::vector<CaptureWindow>()> windows;
        // Starts a program that outlives us; its pid (ProcessRunner::spawnDetached).
        std::function<pid_t(const std::vector<std::string>&)> spawnDetached;
        // Asks the file manager to show a folder URI (org.freedesktop.FileManager1.ShowFolders
        // on the session bus); throws ScriptError when nobody answers.
        std::function<void(const std::string&)> showFolder;
        // Brings a window to the front (_NET_ACTIVE_WINDOW); whether it became active.
        std::function<bool(uint32_t)> activateWindow;
        // Waits on the monotonic clock; throws CancellationError when the current task is
        // cancelled before or during the wait.
        std::function<void(double)> sleep;
        // Whether `process` is the program started as `launched` or one that program started.
        std::function<bool(pid_t launched, int32_t process)> owns;
        // Whether the program started as `launched`, or anything it started, still runs.
        std::function<bool(pid_t launched)> running;
        // The processor time the program started as `launched` and everything it started have
        // used so far (clock ticks); none when it cannot be read.
        std::function<std::optional<unsigned long long>(pid_t launched)> processorTime;
        // Asks a window to close (_NET_CLOSE_WINDOW).
        std::function<void(uint32_t)> closeWindow;
        // Ends the program started as `launched` and everything it started: SIGTERM, then
        // SIGKILL after a short grace. Blocks until they have ended or the grace has run out.
        std::function<void(pid_t launched)> endProcess;
        // Waits until the application has drawn into a window it has just mapped, at most
        // `timeoutSeconds`; false when the time ran out first (FirstPaint::wait). Throws
        // CancellationError when the current task is cancelled during the wait.
        std::function<bool(uint32_t windowID, double timeoutSeconds)> waitForPaint;
        // Starts and drives the WebKit browser of navigateSafari; null: WebKitBrowserLauncher::system().
        std::shared_ptr<WebKitBrowserLauncher> webKitBrowser;
        // The pause before each detection attempt of openApp.
        double pollIntervalSeconds = 0.2;
        // How long clean-up lets the started programs end after their windows were asked to
        // close, before they are ended.
        double closeGraceSeconds = 1.5;
    };

    // `print` takes the lines the dialog operations print (a line without its end); empty:
    // standard output, flushed. `presser` presses named dialog buttons; null: the standard one.
    explicit X11WindowManager(std::function<void(const std::string&)> print = {},
                              std::shared_ptr<DialogButtonPresser> presser = {});
    X11WindowManager(std::function<void(const std::string&)> print,
                     std::shared_ptr<DialogButtonPresser> presser, Seams seams);
    ~X11WindowManager() override;

    void openApp(const std::string& name) override;
    std::optional<uint32_t> lastOpenedWindow() const override;
    void focusApp(const std::string& name) override;
    std::set<uint32_t> windowIDs(const std::string& appName) override;
    WindowMatch findWindow(const std::string& appName) override;
    WindowMatch findWindowByID(uint32_t windowID) override;
    WindowMatch findWindowByPID(int32_t processID) override;
    CaptureWindow resolveWindow(uint32_t windowID) override;
    // Asked on a connection the manager keeps: gone when the window no longer exists or the
    // window manager no longer lists it (_NET_CLIENT_LIST; a minimised window stays listed).
    bool windowClosed(uint32_t windowID) override;
    void resizeWindow(const std::string& appName, int64_t width, int64_t height) override;
    int32_t navigateSafari(const std::string& url) override;
    void dismissDialog(const std::optional<std::string>& appName, const std::optional<std::string>& button,
                       bool quiet) override;
    void clickButtonInDialog(const std::optional<std::string>& appName, const std::string& button,
                             bool quiet) override;
    void cleanupScriptWindows() override;
    std::vector<RunningApplication> runningApplications() override;
    bool activate(int32_t processID) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace movlark
