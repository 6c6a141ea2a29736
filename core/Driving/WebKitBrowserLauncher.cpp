#include "Driving/WebKitBrowserLauncher.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/DesktopEntry.hpp"
#include "Platform/Log.hpp"
#include "Platform/TempFolder.hpp"
#include "Driving/ATSPIBrowserPage.hpp"
#include "Driving/DemoDriverError.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace movlark {

// ---- Session ----

WebKitBrowserLauncher::Session::Session(ProcessRunner::Child child, std::filesystem::path profile)
    : child_(std::move(child)), profile_(std::move(profile)) {}

// The moved-from session must not remove the profile it no longer owns.
WebKitBrowserLauncher::Session::Session(Session&& other) noexcept
    : child_(std::move(other.child_)), profile_(std::exchange(other.profile_, {})) {}

WebKitBrowserLauncher::Session& WebKitBrowserLauncher::Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        end();
        child_ = std::move(other.child_);
        profile_ = std::exchange(other.profile_, {});
    }
    return *this;
}

WebKitBrowserLauncher::Session::~Session() { end(); }

bool WebKitBrowserLauncher::Session::running() { return child_.pid() > 0 && child_.running(); }

void WebKitBrowserLauncher::Session::end(double graceSeconds) {
    if (child_.pid() > 0) {
        // The whole group: the browser and the web, network and sandbox processes it started.
        ::kill(-child_.pid(), SIGTERM);
        child_.wait(graceSeconds);
        child_.terminate(); // SIGKILL for whatever is left of the group, and the reap
    }
    if (!profile_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(profile_, ignored);
        profile_.clear();
    }
}

// ---- Pieces ----

namespace {

constexpr const char* kWebKitLogPrefix = "MovlarkCore: WebKitBrowserLauncher: ";
constexpr double kPagePollSeconds = 0.1;
// After an address was entered, how long the old page may still stand before the load counts as
// begun anyway (a page that reloads itself keeps its document).
constexpr double kLoadStartSeconds = 3;

bool isBrowserExecutable(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

void pauseForPage(double seconds) {
    CurrentTask::checkCancelled();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    CurrentTask::checkCancelled();
}

std::filesystem::path makeWebKitProfile() {
    std::string pattern = (TempFolder::privateFolder() / "movlark-webkit-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw DemoDriverError::actionFailed("cannot create the browser profile folder: " +
                                            std::generic_category().message(errno));
    return pattern;
}

} // namespace

class SystemWebKitBrowserLauncher final : public WebKitBrowserLauncher {
public:
    Session launch(const std::string& url) override {
        const std::string program = browserProgram();
        if (program.empty()) throw DemoDriverError::actionFailed(notInstalledMessage());
        const std::optional<std::string> blocker = sandboxBlocker();
        if (blocker)
            log::warning(std::string(kWebKitLogPrefix) + "the web-process sandbox cannot start here (" + *blocker +
                         "); running GNOME Web without it");

        // From here on the session owns what exists, so any failure ends the browser and
        // removes the profile.
        Session session({}, makeWebKitProfile());
        writeSettings(session.profile());
        try {
            session.child_ = ProcessRunner::start(arguments(program, session.profile(), url, !blocker));
        } catch (const ProcessStartError& error) {
            throw DemoDriverError::actionFailed(std::string("cannot start GNOME Web: ") + error.what());
        }
        waitForPage(session, std::nullopt);
        return session;
    }

    void load(Session& session, const std::string& url) override {
        const ATSPIBrowserPage before = ATSPIBrowserPage::read(ATSPIBus::shared(), session.pid(), true);
        if (!before.address)
            throw DemoDriverError::actionFailed("GNOME Web shows no address field to load " + url + " in");
        ATSPINode field(ATSPIBus::shared(), *before.address);
        field.setValue(url);
        field.performPress();
        waitForPage(session, before);
    }

private:
    // Until the front window holds a loaded page (after `before`, the page that stood when an
    // address was entered, has gone or the load has had time to begin).
    static void waitForPage(Session& session, const std::optional<ATSPIBrowserPage>& before) {
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        bool begun = !before;
        while (true) {
            if (!session.running()) throw DemoDriverError::actionFailed("GNOME Web ended before it showed the page");
            const ATSPIBrowserPage page = ATSPIBrowserPage::read(ATSPIBus::shared(), session.pid(), true);
            if (!begun)
                begun = page.busy || page.document != before->document || page.uri != before->uri ||
                        elapsed() >= kLoadStartSeconds;
            if (begun && page.loaded()) return;
            if (elapsed() >= loadTimeoutSeconds)
                throw DemoDriverError::actionFailed(
                    page.windowShown ? "GNOME Web did not finish loading the page within " +
                                           std::to_string(int(loadTimeoutSeconds)) + "s"
                                     : "GNOME Web showed no window on the accessibility bus within " +
                                           std::to_string(int(loadTimeoutSeconds)) + "s");
            pauseForPage(kPagePollSeconds);
        }
    }
};

WebKitBrowserLauncher& WebKitBrowserLauncher::system() {
    static SystemWebKitBrowserLauncher launcher;
    return launcher;
}

std::string WebKitBrowserLauncher::browserProgram() {
    std::string program;
    if (const char* chosen = std::getenv("MOVLARK_WEBKIT_BROWSER"); chosen && *chosen) {
        program = chosen;
        if (program.find('/') != std::string::npos) {
            if (!isBrowserExecutable(program)) program.clear();
        } else {
            std::optional<std::filesystem::path> found = DesktopEntry::findExecutable(program);
            program = found ? found->string() : std::string();
        }
    } else {
        for (const char* name : {"epiphany", "epiphany-browser"})
            if (std::optional<std::filesystem::path> found = DesktopEntry::findExecutable(name)) {
                program = found->string();
                break;
            }
    }
    // env(1) would read a program with "=" in its name as a variable.
    if (program.find('=') != std::string::npos) program.clear();
    return program;
}

std::string WebKitBrowserLauncher::notInstalledMessage() {
    return "GNOME Web is not installed; install the package epiphany-browser (scripts/install-deps.sh does)";
}

std::optional<std::string> WebKitBrowserLauncher::sandboxBlocker() {
    const std::optional<std::filesystem::path> bwrap = DesktopEntry::findExecutable("bwrap");
    if (!bwrap) return "bubblewrap (bwrap) is not installed";
    ProcessOptions options;
    options.timeLimitSeconds = 5;
    try {
        ProcessResult probe = ProcessRunner::run({bwrap->string(), "--ro-bind", "/", "/", "--unshare-user-try",
                                                  "--unshare-pid", "--unshare-net", "--unshare-ipc", "--unshare-uts",
                                                  "--die-with-parent", "--", "/bin/true"},
                                                 options);
        if (probe.exitCode != 0) {
            std::string why = probe.standardError.substr(0, probe.standardError.find('\n'));
            return "bubblewrap cannot make its namespaces" + (why.empty() ? std::string() : ": " + why);
        }
    } catch (const ProcessStartError& error) {
        return std::string("bubblewrap cannot start: ") + error.what();
    }

    // The sandbox shares the X display only through its socket file.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::nullopt; // not on X: nothing to reach
    std::string_view text(display);
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return "the display '" + std::string(text) + "' cannot be read";
    const std::string_view host = text.substr(0, colon);
    if (!host.empty() && host != "unix")
        return "the display " + std::string(text) + " is reached over the network, which the sandbox has not";
    std::string_view number = text.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    const std::filesystem::path socket = std::filesystem::path("/tmp/.X11-unix") / ("X" + std::string(number));
    struct stat info {};
    if (number.empty() || ::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return "the display " + std::string(text) + " has no socket " + socket.string() + " to share with it";
    return std::nullopt;
}

std::vector<std::string> WebKitBrowserLauncher::arguments(const std::string& program,
                                                          const std::filesystem::path& profile,
                                                          const std::string& url, bool sandboxed) {
    std::vector<std::string> argv{"env", "GSETTINGS_BACKEND=keyfile",
                                  "XDG_CONFIG_HOME=" + (profile / "config").string()};
    if (!sandboxed) argv.push_back("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1");
    argv.push_back(program);
    argv.push_back("--private-instance");
    argv.push_back("--profile=" + profile.string());
    // After "--" the URL is only ever a URL, never an option.
    argv.push_back("--");
    argv.push_back(url);
    return argv;
}

void WebKitBrowserLauncher::writeSettings(const std::filesystem::path& profile) {
    const std::filesystem::path folder = profile / "config" / "glib-2.0" / "settings";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw DemoDriverError::actionFailed("cannot write the browser's settings: " + error.message());
    std::ofstream file(folder / "keyfile");
    file << "[org/gnome/epiphany]\n"
            "ask-for-default=false\n"
            "restore-session-policy='never'\n"
            "\n"
            "[org/gnome/epiphany/web]\n"
            "enable-adblock=false\n"
            "enable-safe-browsing=false\n";
    if (!file.flush()) throw DemoDriverError::actionFailed("cannot write the browser's settings");
}

} // namespace movlark
