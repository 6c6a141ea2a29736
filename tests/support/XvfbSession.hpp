#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movlark {
class X11Connection;
}

namespace movlark::test {

// A program started in the background for a test: standard input from /dev/null, standard
// output (and, when asked, standard error) into pipes the test reads line by line. Terminated
// (SIGTERM, then SIGKILL after a grace period) and reaped when destroyed.
class BackgroundProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    explicit BackgroundProcess(const std::vector<std::string>& argv, bool captureStandardError = false);
    // A service whose standard output and error go to `logFile` (appended), for a failure
    // message to quote (logTail); readLine() then reads nothing.
    BackgroundProcess(const std::vector<std::string>& argv, const std::filesystem::path& logFile);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of standard output (without its newline); none when the time runs out or
    // the output ends first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    std::optional<std::string> readErrorLine(std::chrono::milliseconds timeout);
    // Everything still to come on standard output until it closes (or the time runs out).
    std::string readRest(std::chrono::milliseconds timeout);

    // Waits for the exit; the exit status, or none when the time ran out.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Whether it has ended (reaped now if so), without waiting.
    bool ended() { return wait(std::chrono::milliseconds(0)).has_value(); }
    // SIGTERM, a grace period, SIGKILL; then reaped. Idempotent.
    void terminate();

private:
    std::optional<std::string> readLineFrom(int fd, std::string& buffer, std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outBuffer_;
    std::string errBuffer_;
    std::optional<int> status_;
};

// A private X server for one test: Xvfb on a free display (-displayfd, always -noreset) with
// openbox as window manager, both started with the test's private HOME and XDG folders. DISPLAY
// points at it while the session lives and is put back afterwards. A missing program fails with
// the Debian package to install. The servers' logs go to xvfb.log and openbox.log in the test's
// home folder (a second try to xvfb-2.log, openbox-2.log).
//
// On a loaded machine a start can be slow: Xvfb itself needs about 0.15 s of CPU (most of it
// xkbcomp compiling the keymap), which takes seconds when a dozen processes share two cores, and
// openbox needs a moment more before it manages windows. So each waits up to `startTimeout`, a
// program that ends early is noticed at once, and a failed start is tried once more from
// scratch (a new server on whatever display is free then). A start that fails twice throws with
// the tail of the program's log, since the test's home (and the log) is gone afterwards.
class XvfbSession {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        bool windowManager = true;
        std::chrono::milliseconds startTimeout = std::chrono::seconds(45);
        // Appended to Xvfb's command line (for tests of the failure report).
        std::vector<std::string> extraServerArguments;
    };

    explicit XvfbSession(Options options);
    XvfbSession() : XvfbSession(Options{}) {}
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    // ":N".
    const std::string& display() const { return display_; }
    pid_t serverPid() const { return server_; }

private:
    // One try; empty when it worked, else why not (with the log's tail).
    std::string start(const Options& options, int attempt);
    std::string startServer(const Options& options, const std::filesystem::path& log);
    std::string startWindowManager(const Options& options, const std::filesystem::path& log);
    void stop();

    std::string display_;
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::optional<std::string> previousDisplay_;
    // The connection of the window manager's probes, open while the session lives.
    std::unique_ptr<X11Connection> probes_;
};

// A test fixture that runs each test with its own XvfbSession.
class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    XvfbSession& x11() { return *session_; }

private:
    std::unique_ptr<XvfbSession> session_;
};

} // namespace movlark::test
