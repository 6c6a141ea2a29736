/*
 * Supplies the main() and shared helpers of the test programs. main() saves the starting
 * environment and installs a listener that gives each test a fresh home folder, which testHome()
 * and makeTempDir() then build on through gHome. runProgram() starts a child and collects its
 * output, and ranInAProcessOfItsOwn() uses it to run the current test again in a new process with
 * the saved environment. The environment and gHome belong to the whole process, so homes must be
 * put in use and released in nested order.
 */
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace movlark::test {

namespace {

// Paired by index with kSubfolders, so both arrays must keep the same length and order.
const char* const kVariables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME", "XDG_DATA_HOME",   "XDG_RUNTIME_DIR"};
// Each variable's folder inside a home.
const char* const kSubfolders[] = {"", ".config", ".cache", ".local/state", ".local/share", "runtime"};

// Empty while no home is in use, which is how testHome() notices a call outside a test.
std::filesystem::path gHome;

// The environment this process started with, for a test run again in a process of its own: not
// the current test's HOME, nor the display and buses an earlier test's fixtures left set.
std::vector<std::string> gStartEnvironment;

// Names the one test a process runs when ranInAProcessOfItsOwn() started it.
constexpr const char* kOwnProcessVariable = "MOVLARK_TEST_IN_OWN_PROCESS";

// Gives each test its own HOME and XDG folders, and puts the previous values back afterwards.
class PrivateHomeListener : public ::testing::EmptyTestEventListener {
    std::unique_ptr<PrivateHome> home_;
    std::unique_ptr<HomeInUse> inUse_;

    void OnTestStart(const ::testing::TestInfo&) override {
        home_ = std::make_unique<PrivateHome>("movlark-test");
        inUse_ = std::make_unique<HomeInUse>(*home_);
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        // The variables go back first, so that they never point at a folder already removed.
        inUse_.reset();
        home_.reset();
    }
};

} // namespace

// Makes a uniquely named folder with its XDG subfolders under the system's temp directory. It
// changes no variables; HomeInUse does that.
PrivateHome::PrivateHome(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    for (const char* subfolder : kSubfolders)
        std::filesystem::create_directories(folder_ / subfolder);
    ::chmod((folder_ / "runtime").c_str(), 0700);
}

PrivateHome::~PrivateHome() {
    // Only the exact value "1" keeps the folder.
    const char* keep = std::getenv("MOVLARK_KEEP_TEST_HOME");
    if (!(keep && std::string(keep) == "1")) {
        // The error_code form reports a failed removal without throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

// Keeps the previous home as well as the variables, so that one home can be used inside another.
HomeInUse::HomeInUse(const PrivateHome& home) : previousHome_(gHome) {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
        const char* old = std::getenv(kVariables[i]);
        saved_.emplace_back(kVariables[i], old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(kVariables[i], (home.folder() / kSubfolders[i]).c_str(), 1);
    }
    gHome = home.folder();
}

HomeInUse::~HomeInUse() {
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    gHome = previousHome_;
}

std::filesystem::path testHome() {
    if (gHome.empty()) throw std::logic_error("testHome() called outside a test");
    return gHome;
}

std::filesystem::path makeTempDir(const std::string& name) {
    std::filesystem::path base = testHome() / "tmp";
    std::filesystem::create_directories(base);
    // create_directory returns false when the folder is already there, so repeated calls with
    // "pulse" give pulse, pulse-1, pulse-2. Other errors throw, which ends the loop.
    for (int i = 0;; ++i) {
        std::filesystem::path dir = base / (name + (i ? "-" + std::to_string(i) : ""));
        if (std::filesystem::create_directory(dir)) return dir;
    }
}

LogCapture::LogCapture() {
    // The hook holds this object's address, so it must be taken out before the object goes. The
    // mutex is there because lines may be logged from other threads.
    previous_ = log::setCaptureHook([this](log::Level, const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    });
}
LogCapture::~LogCapture() {
    // Restoring the earlier hook lets captures nest, provided the inner one ends first.
    log::setCaptureHook(std::move(previous_));
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while logging goes on.
    return lines_;
}
bool LogCapture::contains(const std::string& line) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l == line) return true;
    return false;
}
bool LogCapture::containsSubstring(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

std::filesystem::path sourceDir() {
    return MOVLARK_SOURCE_DIR;
}
std::filesystem::path devTool() {
    return MOVLARK_DEV_TOOL;
}

// Runs a program to its end, feeding its input and reading both outputs in one poll loop, so that
// neither side gets stuck on a full pipe. argv must hold at least the program's name. A given
// environment replaces the inherited one entirely. There is no time limit.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& standardInput,
                     const std::optional<std::vector<std::string>>& environment) {
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the child from inheriting the pipe ends themselves; only the copies made
    // by dup2 below survive. A child that held the write end of its own input would never see that
    // input end.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> variables;
    if (environment) {
        for (const auto& v : *environment)
            variables.push_back(const_cast<char*>(v.c_str()));
        variables.push_back(nullptr);
    }
    pid_t pid = 0;
    int rc =
        posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment ? variables.data() : environ);
    // The parent then closes its copies of the child's ends. If it kept the write ends, the output
    // pipes would never report end of file and the loop below would not finish.
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    RunResult result;
    if (rc != 0) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        result.err = "cannot start " + argv[0];
        return result;
    }
    std::size_t written = 0;
    int inFd = inPipe[1];
    // With no input the pipe is closed at once and the child reads end of file. Otherwise writes
    // are made non-blocking, since a blocking write of a large input could stall while the child
    // waits for its output to be read.
    if (standardInput.empty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    // Runs until both outputs reach end of file, not until the child exits: a grandchild that
    // still holds them open keeps the loop going.
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        // Slots are handed out afresh each round, and -1 means not polled. Once stdout has closed,
        // for instance, stderr moves to slot 0.
        int outIdx = -1, errIdx = -1, inIdx = -1;
        if (outOpen) {
            fds[n] = {outPipe[0], POLLIN, 0};
            outIdx = n++;
        }
        if (errOpen) {
            fds[n] = {errPipe[0], POLLIN, 0};
            errIdx = n++;
        }
        if (inFd >= 0) {
            fds[n] = {inFd, POLLOUT, 0};
            inIdx = n++;
        }
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto drain = [&](int idx, int fd, std::string& into, bool& open) {
            // A hang-up can arrive with data still in the pipe, so it leads to a read as well;
            // only a read of 0 bytes or a real error closes the stream.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0)
                into.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                open = false;
        };
        drain(outIdx, outPipe[0], result.out, outOpen);
        drain(errIdx, errPipe[0], result.err, errOpen);
        if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = ::write(inFd, standardInput.data() + written, standardInput.size() - written);
            if (put > 0) written += static_cast<std::size_t>(put);
            if (put < 0 && errno != EAGAIN && errno != EINTR) written = standardInput.size();
            if (written >= standardInput.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    // Still open when the child closed both outputs before taking all its input.
    if (inFd >= 0) ::close(inFd);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 reaps the child and also returns its resource usage, from which the peak memory comes
    // (in KiB on Linux).
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Death by a signal is reported as shells do it: signal 9 gives 128 + 9 = 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peakMemoryKiB = usage.ru_maxrss;
    return result;
}

// True means the test has already run in a child process and its result is recorded here, so the
// caller must return at once. False means this process is the right one and the test body should
// go on. It needs a current test, so it can only be called from inside one.
bool ranInAProcessOfItsOwn() {
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    const ::testing::TestInfo& test = *tests.current_test_info();
    const std::string name = std::string(test.test_suite_name()) + "." + test.name();
    const char* alone = std::getenv(kOwnProcessVariable);
    // The child finds its own name in the variable and goes on with the body, which stops it from
    // starting children without end.
    if (alone && name == alone) return false;
    // A single test run once already has the process to itself.
    if (tests.test_to_run_count() == 1 && GTEST_FLAG_GET(repeat) == 1) return false;

    std::vector<std::string> environment = gStartEnvironment;
    environment.push_back(std::string(kOwnProcessVariable) + "=" + name);
    // The link gives the running executable's full path, whatever argv[0] or the current directory
    // is.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const RunResult run =
        runProgram({program.string(), "--gtest_filter=" + name, "--gtest_color=no"}, {}, environment);
    std::printf("    %s runs in a process of its own (exit status %d):\n", name.c_str(), run.exitCode);
    for (const std::string* stream : {&run.out, &run.err}) {
        std::istringstream lines(*stream);
        for (std::string line; std::getline(lines, line);)
            std::printf("    | %s\n", line.c_str());
    }
    std::fflush(stdout);
    // An exit status of 0 with the test not run (a filter that matched nothing) is no pass either.
    const bool passed = run.exitCode == 0 && run.out.find("[       OK ] " + name + " (") != std::string::npos;
    // The name is searched for together with " (", so a test whose name merely begins the same way
    // does not count as passed.
    EXPECT_TRUE(passed) << name << " failed in its own process (exit status " << run.exitCode
                        << "): its output is above";
    return true;
}

std::string logTail(const std::filesystem::path& file, std::size_t lines) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return file.string() + " is missing";
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    if (all.empty()) return file.string() + " is empty";
    std::string text = "last lines of " + file.string() + ":";
    // The comparison comes before the subtraction because size_t would wrap around: 50 lines with
    // a limit of 20 start at index 30, while 3 lines start at 0.
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        text += "\n    " + all[i];
    return text;
}

// Searches PATH in order and returns the first executable match, or throws with the package to
// install.
std::filesystem::path requireProgram(const std::string& program, const std::string& debianPackage) {
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The <= lets an empty last entry be tried: "/bin:" has size 5, and start reaches 5 after the
    // colon. An empty entry gives a path relative to the current directory.
    while (start <= paths.size()) {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        std::filesystem::path candidate = std::filesystem::path(paths.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    throw std::runtime_error("'" + program + "' is not installed: install the Debian package '" +
                             debianPackage + "' (scripts/install-deps.sh)");
}

} // namespace movlark::test

int main(int argc, char** argv) {
    // Copied before InitGoogleTest, the resource setting below or any test can change the
    // environment.
    for (char** variable = environ; *variable; ++variable)
        movlark::test::gStartEnvironment.emplace_back(*variable);
    ::testing::InitGoogleTest(&argc, argv);
    // Resources (font aliases) come from the source tree unless the caller says otherwise.
    ::setenv("MOVLARK_RESOURCE_DIR", MOVLARK_SOURCE_DIR "/resources", 0);
    ::testing::UnitTest::GetInstance()->listeners().Append(new movlark::test::PrivateHomeListener());
    return RUN_ALL_TESTS();
}
