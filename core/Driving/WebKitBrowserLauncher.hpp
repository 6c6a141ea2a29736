#pragma once

#include "Platform/ProcessRunner.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace movlark {
class SystemWebKitBrowserLauncher;

// Starts the desktop's WebKit browser (GNOME Web) for a demo script: a private instance with a
// throw-away profile in this program's private folder, so that the user's own browser, its
// history and its settings are never touched, showing one page in a window of its own. The page's
// elements are then driven through the accessibility bus (AXDriver), where WebKit puts the page's
// document beside the browser's own controls.
class WebKitBrowserLauncher {
public:
    // One started browser. It owns the browser's process group (the web and network processes
    // included) and its profile folder: ending the session, or dropping it, ends and reaps the
    // group and removes the profile.
    class Session {
    public:
        Session() = default;
        Session(ProcessRunner::Child child, std::filesystem::path profile);
        Session(Session&& other) noexcept;
        Session& operator=(Session&& other) noexcept;
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        ~Session();

        pid_t pid() const { return child_.pid(); }
        const std::filesystem::path& profile() const { return profile_; }
        // Whether the browser still runs (false for an empty session).
        bool running();
        // SIGTERM to the group, up to `graceSeconds`, then SIGKILL; reaped; the profile removed.
        // Idempotent.
        void end(double graceSeconds = 2);

    private:
        friend class SystemWebKitBrowserLauncher;
        ProcessRunner::Child child_;
        std::filesystem::path profile_;
    };

    virtual ~WebKitBrowserLauncher() = default;

    // Starts the browser on `url` and waits until its window shows the page's document, loaded
    // (on the accessibility bus: a "document web" object that is not busy and holds a page other
    // than about:blank), at most loadTimeoutSeconds, or longer (up to two minutes) while the
    // browser keeps working. Throws DemoDriverError::actionFailed (the browser is not installed,
    // cannot start, ends, or never shows the page; whatever was started is ended first) or
    // CancellationError.
    virtual Session launch(const std::string& url) = 0;
    // Loads `url` in the front window of the session's browser (its address field, set and
    // activated over the accessibility bus) and waits as launch does. Throws
    // DemoDriverError::actionFailed or CancellationError.
    virtual void load(Session& session, const std::string& url) = 0;

    static constexpr double loadTimeoutSeconds = 30;

    // The real one.
    static WebKitBrowserLauncher& system();

    // The browser to run: $MOVLARK_WEBKIT_BROWSER when set (and only it), else the first of
    // epiphany, epiphany-browser found on PATH; empty when there is none.
    static std::string browserProgram();
    // The text of the error for a missing browser, naming what to install.
    static std::string notInstalledMessage();

    // Why WebKit's web-process sandbox cannot start here, or none when it can: bubblewrap is
    // missing or cannot make its namespaces (a container that forbids them), or the X display is
    // one the sandbox cannot reach (no socket under /tmp/.X11-unix: a display on another host, or
    // one that listens on an abstract socket only, which the sandbox's own network namespace
    // hides). Runs bubblewrap once; reads $DISPLAY.
    static std::optional<std::string> sandboxBlocker();

    // The whole command line: the settings and sandbox variables through env(1), then the browser
    // as a private instance with `profile`, and the URL after "--".
    static std::vector<std::string> arguments(const std::string& program, const std::filesystem::path& profile,
                                              const std::string& url, bool sandboxed);
    // The browser's settings for a demo, written into the profile (the instance reads them
    // through GLib's key-file settings backend): no default-browser question over the page, no
    // content-filter or safe-browsing downloads.
    static void writeSettings(const std::filesystem::path& profile);
};

// The one browser that something (a script run's window manager) opened: opened on the first page,
// the next pages loaded in its front window, ended on request or when this is dropped.
// Thread-safe; a page that loads holds the others back.
class OwnWebKitBrowser {
public:
    // `launcher` null: WebKitBrowserLauncher::system().
    explicit OwnWebKitBrowser(std::shared_ptr<WebKitBrowserLauncher> launcher);

    // Loads `url` in the browser's front window, or opens the browser on it when there is none
    // yet or it has ended; the browser's process id. Throws as the launcher does.
    int32_t show(const std::string& url);
    void end();

private:
    std::shared_ptr<WebKitBrowserLauncher> launcher_;
    std::mutex mutex_;
    WebKitBrowserLauncher::Session session_;
};

} // namespace movlark
