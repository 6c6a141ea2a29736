#pragma once

#include "Platform/Log.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movlark::test {

// Every test runs with its own HOME and XDG folders (config, cache, state, data, runtime) under
// a fresh temporary folder, set before the test starts and removed after it ends (set
// MOVLARK_KEEP_TEST_HOME=1 to keep them). This returns the current test's folder.
std::filesystem::path testHome();

// A fresh home folder ("PREFIX-XXXXXX" in the temporary folder) with the XDG folders inside,
// removed with the object (kept when MOVLARK_KEEP_TEST_HOME=1). Each test gets one; the services a
// test process keeps for all its tests (a Qt application's display and buses) get one of their
// own, since what runs in a test's home (a bus's socket) goes away with the test.
class PrivateHome {
public:
    explicit PrivateHome(const std::string& prefix);
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// Points HOME, the XDG folders and testHome() at `home` for its lifetime, and puts the previous
// ones back afterwards.
class HomeInUse {
public:
    explicit HomeInUse(const PrivateHome& home);
    ~HomeInUse();
    HomeInUse(const HomeInUse&) = delete;
    HomeInUse& operator=(const HomeInUse&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::filesystem::path previousHome_;
};

// A fresh empty folder inside the test's home.
std::filesystem::path makeTempDir(const std::string& name = "work");

// Captures system-log lines for its lifetime (they do not reach standard error meanwhile).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;          // an exact line
    bool containsSubstring(const std::string& text) const; // any line containing text

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    log::CaptureHook previous_;
};

// Paths of the source tree, the build tree and the developer tool.
std::filesystem::path sourceDir();
std::filesystem::path devTool();

// Runs a program (argv, no shell) and returns its exit status with standard output and error
// captured; for tests that drive the command-line tools.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    long peakMemoryKiB = 0; // the program's largest resident set (getrusage's ru_maxrss)
};
// `environment` ("NAME=value" each) replaces this process's own when given.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& standardInput = {},
                     const std::optional<std::vector<std::string>>& environment = std::nullopt);

// For a test that needs a process to itself: one that makes the process's only Qt application
// under conditions of its own (a service on the bus before Qt looks for it). When this process
// runs other tests too, runs the current test alone in a fresh process of this program (with the
// environment this process started with), copies its output here, fails the test when it failed
// there, and returns true: the caller then returns. False when the test is this process's only
// one: it runs here, as under ctest.
bool ranInAProcessOfItsOwn();

// The last `lines` lines of a service's log, for a failure message: "last lines of FILE:" and
// the lines indented, or a note that it is empty or missing.
std::string logTail(const std::filesystem::path& file, std::size_t lines = 20);

// Fails the calling test with a message naming the Debian package when `program` is not on PATH.
// Returns its full path.
std::filesystem::path requireProgram(const std::string& program, const std::string& debianPackage);

} // namespace movlark::test
