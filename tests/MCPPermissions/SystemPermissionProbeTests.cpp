// The real permission probe against a private X server and a private session bus.
#include "Platform/SystemPermissionProbe.hpp"
#include "Foundation/UniqueFd.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs the permission probe against real services started for each test, an X server and a session
// bus. ReadyLineProcess starts the program and holds the test until it reports where it can be
// reached. That line then goes into DISPLAY or DBUS_SESSION_BUS_ADDRESS, so the variable must be
// set before the probe is asked.
extern char** environ;

namespace movlark {
namespace MOVLARK_UNITY_ID {

// A program started in its own process group that writes one line (a display number, a bus
// address) to descriptor 3 when it is ready; the whole group is stopped at the end.
class ReadyLineProcess {
public:
    // Returns once a full line has come, the pipe closes, or 10 seconds pass without data. A
    // silent program does not throw but leaves line() empty, which the tests check first.
    explicit ReadyLineProcess(std::vector<std::string> argv) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // Both pipe ends are close-on-exec, so the child keeps just this copy on descriptor 3.
        posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        int rc = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // With the parent's copy closed, a child that dies early ends the read loop at once
        // instead of leaving it to the timeout.
        writeEnd.reset();
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
        char chunk[256];
        while (line_.find('\n') == std::string::npos) {
            pollfd pfd{readEnd.get(), POLLIN, 0};
            if (::poll(&pfd, 1, 10000) <= 0) break;
            ssize_t got = ::read(readEnd.get(), chunk, sizeof chunk);
            if (got <= 0) break;
            line_.append(chunk, static_cast<std::size_t>(got));
        }
        // "99\n" becomes "99", ready to be joined into ":99".
        if (auto end = line_.find('\n'); end != std::string::npos) line_.resize(end);
    }
    // The negative pid signals the whole group, which the child leads because it was spawned with
    // group 0. A constructor that threw never gets here, so pid_ is a started child.
    ~ReadyLineProcess() {
        ::kill(-pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    const std::string& line() const { return line_; }

private:
    pid_t pid_ = -1;
    std::string line_;
};

TEST(SystemPermissionProbe, ScreenIsGrantedWhenTheDisplayOpens) {
    test::requireProgram("Xvfb", "xvfb");
    ReadyLineProcess xvfb(
        {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    ASSERT_FALSE(xvfb.line().empty()) << "Xvfb did not report its display";
    test::ScopedEnvironment display;
    display.set("DISPLAY", ":" + xvfb.line());
    SystemPermissionProbe probe;
    EXPECT_TRUE(probe.screenRecordingGranted());
}

TEST(SystemPermissionProbe, AccessibilityIsTrustedWhenTheAccessibilityBusAnswers) {
    test::requireProgram("dbus-daemon", "dbus");
    ASSERT_TRUE(std::filesystem::exists("/usr/libexec/at-spi-bus-launcher"))
        << "the AT-SPI bus launcher is missing: install the Debian package 'at-spi2-core'";
    // Without --nofork the daemon could leave the process that is signalled and waited for.
    ReadyLineProcess bus({"dbus-daemon", "--session", "--nofork", "--print-address=3"});
    ASSERT_FALSE(bus.line().empty()) << "dbus-daemon did not report its address";
    test::ScopedEnvironment address;
    address.set("DBUS_SESSION_BUS_ADDRESS", bus.line());
    SystemPermissionProbe probe;
    EXPECT_TRUE(probe.accessibilityTrusted());
}

} // namespace
} // namespace movlark
