/*
 * Supplies the real services behind a script run. `system()` fills one platform struct with shared
 * service objects and with lambdas that build a driver or query the accessibility bus when they
 * are called. The clock and pointer classes are local to this code and reach callers through their
 * base interfaces. The pointer's two operations share one X connection behind a mutex and drop it
 * on an X11Error, so the following call reconnects. Opening a file in the desktop viewer goes
 * through a short-lived child process that is waited for before the call returns.
 */
#include "Scripting/ScriptPlatform.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/Log.hpp"
#include "Platform/X11Connection.hpp"
#include "Driving/ATSPIBrowserPage.hpp"
#include "Driving/ATSPIBus.hpp"
#include "Driving/AXDriver.hpp"
#include "Driving/DemoDriverError.hpp"
#include "Driving/X11InputSimulator.hpp"
#include "Driving/X11WindowManager.hpp"

#include <xcb/xtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the child
// gets the caller's environment.
extern char** environ;

namespace movlark {

namespace {

class SteadyClock : public ScriptPlatform::Clock {
public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void sleep(double seconds) override {
        // Checked before the length, so a cancelled task gets the exception even for a sleep of
        // zero.
        CurrentTask::checkCancelled();
        // The negated comparison is true for NaN as well as for zero and negative lengths;
        // `seconds <= 0` would let NaN through.
        if (!(seconds > 0)) return;
        // A year bounds the deadline so that a huge wait cannot overflow the clock.
        const auto length = std::chrono::duration<double>(std::min(seconds, 365.0 * 24 * 3600));
        // The cast is needed because a duration counted in double does not convert implicitly to
        // the clock's integer ticks.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(length);
        // Local to the call, since no state is shared; the condition variable merely needs a lock
        // to wait on.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        // Nothing notifies: the wait ends at the deadline or when the task's stop is requested.
        wake.wait_until(lock, CurrentTask::token(), deadline, [] { return false; });
        // The wait ends the same way for the deadline and for a stop request. This second check
        // turns the latter into the exception.
        CurrentTask::checkCancelled();
    }
};

// The pointer of $DISPLAY on a connection of its own, opened on first use and opened afresh
// after a failure.
class X11Pointer : public ScriptPlatform::Pointer {
public:
    std::optional<Point> location() override {
        std::lock_guard lock(mutex_);
        try {
            X11Connection& connection = open();
            auto reply = requireReply(connection.get(), xcb_query_pointer_reply,
                                      xcb_query_pointer(connection.get(), connection.root()), "QueryPointer");
            return Point{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
        } catch (const X11Error& error) {
            // Dropping the connection makes the following call open a new one instead of failing
            // again on a broken one.
            connection_.reset();
            log::warning(std::string("MovlarkCore: pointer location unavailable: ") + error.what());
            return std::nullopt;
        }
    }

    void jump(Point to) override {
        // Rounded to the nearest pixel before the range test, so 12.6 becomes 13 and 32767.4 still
        // fits as 32767.
        const double x = std::round(to.x), y = std::round(to.y);
        constexpr double low = std::numeric_limits<int16_t>::min(),
                         high = std::numeric_limits<int16_t>::max();
        // Written as a negation so that NaN is refused too. Without the test, the cast to int16_t
        // below would be undefined for NaN and wrong for a value such as 40000.
        if (!(x >= low && x <= high && y >= low && y <= high)) return; // no X coordinate holds it
        std::lock_guard lock(mutex_);
        try {
            X11Connection& connection = open();
            if (!connection.hasExtension(&xcb_test_id))
                throw X11Error("the X server offers no XTest extension");
            // The zero after the event type marks the coordinates as absolute on the root window,
            // not relative to the current position.
            connection.check(xcb_test_fake_input_checked(connection.get(), XCB_MOTION_NOTIFY, 0,
                                                         XCB_CURRENT_TIME, connection.root(),
                                                         static_cast<int16_t>(x), static_cast<int16_t>(y), 0),
                             "XTest pointer motion");
        } catch (const X11Error& error) {
            connection_.reset();
            log::warning(std::string("MovlarkCore: pointer jump dropped: ") + error.what());
        }
    }

private:
    // The caller must hold `mutex_`. The reference is good until `connection_` is reset, so it
    // must not be kept past the call.
    X11Connection& open() {
        if (!connection_) connection_ = std::make_unique<X11Connection>();
        return *connection_;
    }

    std::mutex mutex_;
    std::unique_ptr<X11Connection> connection_;
};

} // namespace

std::shared_ptr<ScriptPlatform::Clock> ScriptPlatform::steadyClock() {
    return std::make_shared<SteadyClock>();
}

ScriptPlatform ScriptPlatform::system(std::function<void(const std::string&)> print) {
    // Calling an empty std::function throws, so a missing printer becomes one that does nothing.
    if (!print) print = [](const std::string&) {};
    ScriptPlatform platform;
    platform.clock = steadyClock();
    auto input = std::make_shared<X11InputSimulator>();
    // A run holds the display's input from its first event to its end; a second run waits for it
    // as long as a demo of a few minutes takes, then fails with its statement's line.
    input->shareDisplay("movlark script run", runInputWait);
    platform.inputSimulator = std::move(input);
    platform.windowManager = std::make_shared<X11WindowManager>(std::move(print));
    platform.pointer = std::make_shared<X11Pointer>();
    platform.permissions = PermissionProbe::current();
    platform.capture = ScriptCapture::system();
    platform.openPreview = openInDesktopViewer;
    platform.makeAXDriver = [](int32_t processID) -> std::shared_ptr<DemoDriver> {
        return std::make_shared<AXDriver>(processID);
    };
    platform.makeWebPageDriver = [](int32_t processID) -> std::shared_ptr<DemoDriver> {
        // Asks for the current permission at the time of the call, before the bus is used, instead
        // of relying on the probe stored above.
        if (!PermissionProbe::current()->accessibilityTrusted())
            throw DemoDriverError::permissionDenied("Accessibility permission is required to drive apps");
        return std::make_shared<AXDriver>(std::make_shared<ATSPIBrowserPageRoot>(ATSPIBus::shared(), processID));
    };
    platform.onAccessibilityBus = [](int32_t processID) {
        try {
            std::shared_ptr<ATSPIBus> bus = ATSPIBus::shared();
            if (!bus) return false;
            std::optional<ATSPIBus::Application> application = bus->application(processID);
            // Being registered is not enough: an application that has no window yet still gives
            // false.
            return application && !bus->windows(application->ref).empty();
        } catch (const std::exception&) {
            return false;
        }
    };
    // The launcher is a process-wide object; the platform only refers to it.
    platform.chromeLauncher = std::shared_ptr<ChromeLauncher>(std::shared_ptr<void>(), &ChromeLauncher::system());
    platform.connectCDP = [](ChromeLauncher::Session session) -> std::shared_ptr<CDPDriver> {
        return CDPDriver::connect(std::move(session));
    };
    return platform;
}

void ScriptPlatform::openInDesktopViewer(const std::string& path) {
    posix_spawn_file_actions_t actions;
    if (int error = posix_spawn_file_actions_init(&actions))
        throw std::system_error(error, std::generic_category(), "posix_spawn_file_actions_init");
    // Declared after init has succeeded, so the destructor releases the actions on the normal
    // return and on the throws below.
    struct ActionsGuard {
        posix_spawn_file_actions_t* actions;
        ~ActionsGuard() { posix_spawn_file_actions_destroy(actions); }
    } guard{&actions};
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    // `argv` points into these strings, so they are complete before the pointers are taken and
    // must outlive the spawn. The path is one argument, which keeps its spaces and quotes intact.
    std::vector<std::string> args{"setsid", "--fork", "xdg-open", path};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp returns the error number itself and does not report through errno.
    if (int error = posix_spawnp(&child, "setsid", &actions, nullptr, argv.data(), environ))
        throw std::system_error(error, std::generic_category(), "cannot start setsid");
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from being left unreaped.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    // The message carries the raw wait status, not the exit code: on Linux an exit code of 1 shows
    // as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                "setsid --fork xdg-open did not start (status " + std::to_string(status) +
                                    ")");
}

} // namespace movlark
