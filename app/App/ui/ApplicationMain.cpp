#include "App/ui/ApplicationMain.hpp"

#include "Accessibility/Announcer.hpp"
#include "Accessibility/ui/QtAnnouncer.hpp"
#include "App/SingleInstance.hpp"
#include "App/ui/AppDelegate.hpp"
#include "App/ui/WindowTracer.hpp"
#include "Concurrency/ExitDeadline.hpp"
#include "Permissions/PermissionManager.hpp"
#include "Permissions/ui/QtPermissionPresenter.hpp"
#include "Platform/Log.hpp"
#include "Platform/PartFileNotes.hpp"
#include "Platform/TempFolder.hpp"
#include "Platform/X11Connection.hpp"
#include "Shell/RestartHandOff.hpp"
#include "Shell/Trace.hpp"
#include "Shell/WorkLanes.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Shell/ui/QuitRequest.hpp"
#include "Shell/ui/ToolkitConnection.hpp"

#include <QApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace movlark {

namespace {

int gQuitPipe[2] = {-1, -1};

extern "C" void onTerminate(int) {
    const int saved = errno;
    const char byte = 't';
    [[maybe_unused]] const auto wrote = ::write(gQuitPipe[1], &byte, 1);
    errno = saved;
}

// SIGTERM (a logout), SIGHUP (the terminal or session gone) and SIGINT (Ctrl-C) end the event
// loop as the tray's Quit does, so everything is torn down in order (the instance socket removed,
// threads joined, the recording being encoded finished first); an open dialog or sheet gives way
// to the first signal, and a second signal quits without waiting. The handler only writes to a
// pipe; the loop reads it.
constexpr int kQuitSignals[] = {SIGTERM, SIGHUP, SIGINT};

class TerminationWatch {
public:
    TerminationWatch() {
        if (::pipe2(gQuitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(gQuitPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
            // Two signals read at once are two requests: the second one must not wait.
            int requests = 0;
            char drained[16];
            for (ssize_t got; (got = ::read(gQuitPipe[0], drained, sizeof drained)) > 0;)
                requests += static_cast<int>(got);
            for (int i = 0; i < std::min(requests, 2); ++i)
                QuitRequest::quit();
        });
        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
            ::sigaction(kQuitSignals[i], &action, &previous_[i]);
    }
    ~TerminationWatch() {
        if (!notifier_) return;
        for (std::size_t i = 0; i < std::size(kQuitSignals); ++i)
            ::sigaction(kQuitSignals[i], &previous_[i], nullptr);
        notifier_.reset();
        ::close(gQuitPipe[0]);
        ::close(gQuitPipe[1]);
        gQuitPipe[0] = gQuitPipe[1] = -1;
    }
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[std::size(kQuitSignals)]{};
};

// How long the teardown after the event loop may take before the process ends regardless.
constexpr std::chrono::milliseconds kQuitLimit{3000};

// The value of "-NAME VALUE" (or "--NAME VALUE") among Qt's own arguments, when given.
std::optional<std::string> qtOption(const std::vector<std::string>& args, std::string_view name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-" + std::string(name) || args[i] == "--" + std::string(name)) return args[i + 1];
    return std::nullopt;
}

// Qt on X11 aborts (SIGABRT, a core dump) when it cannot open the display. The same connection
// is tried first, so that a start without a usable display ends with one line saying so and
// status 1. Other platform plugins (offscreen, say) need no display and are not checked.
bool displayReachable(const std::vector<std::string>& args) {
    std::string platform = qtOption(args, "platform").value_or("");
    if (platform.empty())
        if (const char* variable = std::getenv("QT_QPA_PLATFORM")) platform = variable;
    if (!platform.empty() && !platform.starts_with("xcb")) return true;
    const std::optional<std::string> named = qtOption(args, "display");
    const char* variable = std::getenv("DISPLAY");
    const std::string display = named.value_or(variable ? variable : "");
    if (display.empty()) {
        std::fprintf(stderr, "Movlark: cannot open the X display: DISPLAY is not set\n");
        return false;
    }
    try {
        X11Connection probe(display.c_str());
        return true;
    } catch (const std::exception&) {
        std::fprintf(stderr, "Movlark: cannot open the X display \"%s\"\n", display.c_str());
        return false;
    }
}

std::string currentFolder() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

} // namespace

int runApplication(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // A write into a person's folder cut off by a kill leaves a part file that a later start removes.
    PartFileNotes::install();

    // A restart of ours: the old process still holds the socket until it has ended.
    RestartHandOff::waitForPreviousInstance();

    std::unique_ptr<SingleInstance> instance;
    std::filesystem::path folder;
    try {
        folder = TempFolder::socketFolder();
        // Another instance may quit between answering and taking our arguments: claim again then.
        for (int attempt = 0; attempt < 3 && !instance; ++attempt) {
            instance = SingleInstance::claim(folder);
            if (instance) break;
            try {
                SingleInstance::handOver(folder, InstanceMessage{currentFolder(), args});
                return 0;
            } catch (const SingleInstanceError& e) {
                log::warning(std::string("Movlark: could not hand over to the running instance: ") +
                             e.what());
            }
        }
        if (!instance) {
            log::error("Movlark: another instance runs but does not take our arguments; giving up");
            return 1;
        }
    } catch (const std::exception& e) {
        // Without the socket the program still works; only a later start cannot find it.
        log::error(std::string("Movlark: single-instance socket unavailable: ") + e.what());
    }

    if (!displayReachable(args)) return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Movlark");
    QApplication::setDesktopFileName("com.movlark.Movlark");
    QApplication::setQuitOnLastWindowClosed(false);

    registerToolkitConnection();
    QtAnnouncer announcer;
    Announcer::setShared(&announcer);
    WindowTracer windowTracer;
    TerminationWatch termination;

    PermissionManager::applyTestOverride(args);
    QtPermissionPresenter permissionPresenter;
    PermissionManager::setPresenter(&permissionPresenter);

    int status = 0;
    // Armed once the event loop has ended, and over when the windows, the delegate and the
    // background queue are gone.
    std::optional<ExitDeadline> quitLimit;
    {
        // The viewers', editors' and library's work. Owned here, so it is joined after the windows
        // that post to it and before the application object their results are posted through;
        // results that arrive too late are dropped with the application's event queue.
        WorkLanes lanes;
        AppDelegate delegate(args, lanes);
        // The program's own arguments are the first launch events: files to open, the login link.
        delegate.handleInstanceMessage(InstanceMessage{currentFolder(), args});
        // Messages wait in the event loop's queue, so any that come while launching are answered
        // after the launch sequence, like every later start.
        const SingleInstance::Handler handOver = [&delegate](InstanceMessage message) {
            QtMainExecutor::shared().post([message = std::move(message), &delegate] {
                Trace::record("instance", {{"args", message.args}, {"cwd", message.cwd}});
                delegate.handleInstanceMessage(message);
            });
        };
        if (instance) instance->startAccepting(handOver);
        RestartHandOff::setHooks({
            [&instance] { instance.reset(); },
            [&instance, &folder, &handOver] {
                if (folder.empty() || instance) return;
                try {
                    instance = SingleInstance::claim(folder);
                    if (instance) instance->startAccepting(handOver);
                } catch (const std::exception& e) {
                    log::error(std::string("Movlark: single-instance socket unavailable: ") + e.what());
                }
            },
            [] { QuitRequest::quit(); },
        });
        delegate.applicationDidFinishLaunching();
        status = QApplication::exec();
        quitLimit.emplace(kQuitLimit, status, "Movlark: work still running after quitting; exiting without it");
        RestartHandOff::setHooks({});
        // Stop taking messages before the delegate they are handed to goes away.
        instance.reset();
    }
    PermissionManager::setPresenter(nullptr);
    Announcer::setShared(nullptr);
    return status;
}

} // namespace movlark
