#include "Driving/WebKitBrowserLauncher.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/DesktopEntry.hpp"
#include "Platform/Log.hpp"
#include "Platform/ProcessStat.hpp"
#include "Platform/TempFolder.hpp"
#include "Platform/X11Connection.hpp"
#include "Platform/X11KeyCodes.hpp"
#include "Driving/ATSPIBrowserPage.hpp"
#include "Driving/DemoDriverError.hpp"
#include "Driving/EWMHWindows.hpp"
#include "Driving/FirstPaint.hpp"

#include <xcb/xtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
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
// How long a loaded page may stay without elements before it counts as an empty page.
constexpr double kEmptyPageSeconds = 2;
// A browser that still works (its processes use the processor) gets more than
// loadTimeoutSeconds for its page: a cold start beside busy neighbours can take a minute. One that
// has used no processor time for kStallLimit is not getting anywhere.
constexpr double kPageWaitLimitSeconds = 120;
constexpr auto kStallLimit = std::chrono::seconds(10);
// A page with elements is drawn a moment after they exist, on a busy machine seconds after: it
// gets kPaintSeconds, and longer while the browser keeps working (one that stops for
// kPaintStallLimit is not about to draw), up to kPaintLimitSeconds.
constexpr double kPaintSeconds = 5;
constexpr double kPaintLimitSeconds = 60;
constexpr auto kPaintStallLimit = std::chrono::seconds(2);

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

using namespace ewmh;

// The browser's shown window.
std::optional<xcb_window_t> shownWindowOf(X11Connection& x, int32_t pid) {
    for (xcb_window_t window : clientList(x))
        if (pidOf(x, window) == pid && isViewable(x, window)) return window;
    return std::nullopt;
}

// Has the X server send the window an exposure of all of it, as when it is uncovered: the browser
// draws it again from what it holds.
void askToRedraw(X11Connection& x, xcb_window_t window) {
    x.check(xcb_clear_area_checked(x.get(), 1, window, 0, 0, 0, 0), "ClearArea");
}

// Until the page's part of the browser's window shows more than one colour: a page with elements
// is drawn a moment (on a busy machine seconds) after they exist, and a recording should not
// begin before. A page that is one colour all over is taken as drawn once the browser has had
// kPaintSeconds and has stopped working, has been asked to draw its window again and has stopped
// once more, or after kPaintLimitSeconds; a window that cannot be read is not waited for.
void waitForPagePicture(int32_t pid, const Rect& page) {
    const auto start = std::chrono::steady_clock::now();
    auto within = [&](double seconds) {
        return std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds);
    };
    GroupActivity activity(pid, kPaintStallLimit);
    try {
        X11Connection x;
        const std::optional<xcb_window_t> window = shownWindowOf(x, pid);
        if (!window) return;
        // The browser shows its loading notice over the bottom of the page: the rest tells.
        const Rect upper{page.x, page.y, page.width, std::floor(page.height * 0.8)};
        bool exposed = false;
        while (FirstPaint::showsOneColour(*window, upper).value_or(false)) {
            const bool patient = within(kPaintSeconds) || activity.working();
            if (!patient && !exposed && within(kPaintLimitSeconds)) {
                // Beside busy neighbours the browser has been seen to stop with its page undrawn
                // until something made it draw; an exposure does, and a page that truly is one
                // colour is drawn the same again.
                askToRedraw(x, *window);
                exposed = true;
                activity = GroupActivity(pid, kPaintStallLimit);
            } else if (!patient || !within(kPaintLimitSeconds)) {
                log::warning(std::string(kWebKitLogPrefix) + "the page still shows one colour; going on");
                return;
            }
            pauseForPage(kPagePollSeconds);
        }
    } catch (const X11Error&) {
        // Nothing to look at: the page is taken as drawn.
    }
}

// The browser's shown window, made the active one so that it takes the keys.
xcb_window_t raiseWindowOf(int32_t pid) {
    try {
        X11Connection x;
        if (std::optional<xcb_window_t> shown = shownWindowOf(x, pid)) {
            const xcb_window_t window = *shown;
            const xcb_window_t current = activeWindow(x);
            if (current != window) {
                constexpr uint32_t kSourcePager = 2;
                sendRootMessage(x, window, "_NET_ACTIVE_WINDOW", {kSourcePager, XCB_CURRENT_TIME, current, 0, 0});
                waitUntil([&] { return activeWindow(x) == window; }, std::chrono::milliseconds(1000));
            }
            return window;
        }
    } catch (const X11Error& error) {
        throw DemoDriverError::actionFailed(std::string("cannot reach GNOME Web's window: ") + error.what());
    }
    throw DemoDriverError::actionFailed("GNOME Web has no window to load the page in");
}

void pressReturn(xcb_window_t window) {
    constexpr uint16_t kReturnVirtualKeyCode = 36;
    try {
        X11Connection x;
        if (activeWindow(x) != window)
            throw DemoDriverError::actionFailed("GNOME Web's window did not become active to load the page");
        if (!x.hasExtension(&xcb_test_id)) throw X11Error("the X server offers no XTest extension");
        const std::optional<uint8_t> keycode = X11KeyCodes::x11Keycode(kReturnVirtualKeyCode);
        if (!keycode) throw X11Error("no X keycode for Return");
        for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            x.check(xcb_test_fake_input_checked(x.get(), type, *keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0),
                    "XTest key");
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    } catch (const X11Error& error) {
        throw DemoDriverError::actionFailed(std::string("cannot press Return in GNOME Web: ") + error.what());
    }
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
        const xcb_window_t window = raiseWindowOf(session.pid());
        ATSPINode field(ATSPIBus::shared(), *before.address);
        field.focus();
        field.setValue(url);
        // The field loads its address on the Return key only (its accessibility action does not).
        pressReturn(window);
        waitForPage(session, before);
    }

private:
    // Until the front window holds a loaded page (after `before`, the page that stood when an
    // address was entered, has gone or the load has had time to begin).
    static void waitForPage(Session& session, const std::optional<ATSPIBrowserPage>& before) {
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        bool begun = !before;
        std::optional<double> loadedSince; // an empty page counts once it has stayed so a while
        GroupActivity activity(session.pid(), kStallLimit);
        while (true) {
            if (!session.running()) throw DemoDriverError::actionFailed("GNOME Web ended before it showed the page");
            const ATSPIBrowserPage page = ATSPIBrowserPage::read(ATSPIBus::shared(), session.pid(), true);
            if (!begun)
                begun = page.busy || page.document != before->document || page.uri != before->uri ||
                        elapsed() >= kLoadStartSeconds;
            if (begun && page.loaded()) {
                if (!loadedSince) loadedSince = elapsed();
                if (!page.empty) {
                    const Rect area = ATSPINode(ATSPIBus::shared(), *page.document, page.placement).frame();
                    waitForPagePicture(session.pid(), area);
                    return;
                }
                if (elapsed() - *loadedSince >= kEmptyPageSeconds) return;
            } else {
                loadedSince.reset();
            }
            const bool working = activity.working();
            if ((elapsed() >= loadTimeoutSeconds && !working) || elapsed() >= kPageWaitLimitSeconds) {
                const std::string waited = std::to_string(int(elapsed())) + "s";
                log::warning(std::string(kWebKitLogPrefix) + "gave up on GNOME Web (process " +
                             std::to_string(session.pid()) + ") after " + waited +
                             (working ? ": it was still working" : ": it stopped working"));
                throw DemoDriverError::actionFailed(
                    page.windowShown ? "GNOME Web did not finish loading the page within " + waited
                                     : "GNOME Web showed no window on the accessibility bus within " + waited);
            }
            pauseForPage(kPagePollSeconds);
        }
    }
};

OwnWebKitBrowser::OwnWebKitBrowser(std::shared_ptr<WebKitBrowserLauncher> launcher)
    : launcher_(launcher ? std::move(launcher)
                         // The launcher is a process-wide object; this only refers to it.
                         : std::shared_ptr<WebKitBrowserLauncher>(std::shared_ptr<void>(), &WebKitBrowserLauncher::system())) {}

int32_t OwnWebKitBrowser::show(const std::string& url) {
    std::lock_guard guard(mutex_);
    if (session_.running()) {
        launcher_->load(session_, url);
    } else {
        session_.end(); // a browser that ended leaves its profile behind until now
        session_ = launcher_->launch(url);
    }
    return session_.pid();
}

void OwnWebKitBrowser::end() {
    std::lock_guard guard(mutex_);
    session_.end();
}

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
