#pragma once

#include "Platform/ProcessRunner.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace movlark {
class SystemChromeLauncher;

// Starts a fresh browser for one demo or one discovery request: a throw-away profile, the
// DevTools endpoint on loopback, the requested page, and the WebSocket URL of that page.
class ChromeLauncher {
public:
    // One launched browser page. It owns the browser's process group and its profile folder:
    // ending the session (or dropping it) ends and reaps the group and removes the profile.
    class Session {
    public:
        Session() = default;
        // A session around a child and a profile that the session then owns (either may be
        // empty: fakes hand out sessions without a process).
        Session(std::string webSocketURL, int port, std::filesystem::path userDataDir, ProcessRunner::Child child);
        Session(Session&& other) noexcept;
        Session& operator=(Session&& other) noexcept;
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        ~Session();

        const std::string& webSocketURL() const { return webSocketURL_; }
        int port() const { return port_; }
        const std::filesystem::path& userDataDir() const { return userDataDir_; }
        pid_t pid() const { return child_.pid(); }

        // Asks the browser over DevTools to close (Browser.close) and gives it `graceSeconds`;
        // then SIGTERM to the group, up to `graceSeconds` more, then SIGKILL; reaped. The
        // profile and the browser's own temporary folder (its single-instance socket's, which
        // only an orderly close removes) are removed. Idempotent.
        void end(double graceSeconds = 2);

    private:
        friend class SystemChromeLauncher;
        std::string webSocketURL_;
        int port_ = 0;
        std::filesystem::path userDataDir_;
        ProcessRunner::Child child_;
    };

    virtual ~ChromeLauncher() = default;

    // Starts the browser with remote debugging on `port` (0: the browser picks a free one) and
    // waits for a page as long as the browser keeps working (a slow machine's cold start takes
    // many seconds), at most a minute; one that uses no processor time for ten seconds has hung.
    // Giving up is logged with what the browser had got to. Throws
    // DemoDriverError::actionFailed ("Google Chrome is not installed", "DevTools port N is
    // already in use" also when another program takes the port while the browser starts, "Chrome
    // did not expose a debuggable page on port N") or CancellationError; whatever was started is
    // ended first. The page returned is always one of the started browser's own.
    virtual Session launch(int port, const std::string& url, bool headless = false) = 0;

    // The real one.
    static ChromeLauncher& system();

    // The browser to run: $MOVLARK_CHROMIUM when set (and only it), else the first of
    // chromium, chromium-browser, google-chrome, google-chrome-stable found on PATH; empty when
    // there is none.
    static std::string browserProgram();

    // The whole command line.
    static std::vector<std::string> arguments(const std::string& program, int port,
                                              const std::filesystem::path& userDataDir, const std::string& url,
                                              bool headless, bool asRoot);

    // The WebSocket URL of the first page target of a "/json/list" reply that lies on our own
    // endpoint, ws://127.0.0.1:PORT/devtools/page/…. Throws JSONReadError for text that is not
    // JSON, DemoDriverError::actionFailed "Malformed /json/list response" when it is not an array
    // of objects, DemoDriverError::notFound "no debuggable page target" when no entry qualifies.
    static std::string firstPageWebSocketURL(std::string_view jsonList, int port);

    // Whether something listens on 127.0.0.1:port (a bind test: nothing is sent to it).
    static bool portInUse(int port);
};

} // namespace movlark
