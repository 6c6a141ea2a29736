// Children on real processes: output, status, limits, what a child inherits, and ending its
// whole group.
#include "Platform/ProcessRunner.hpp"

#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bounds for "did not wait for the sleeping child": far below the child's sleep, far above what a
// start on a loaded machine costs.
constexpr double kFarShortOfTheSleep = 10.0;

bool groupAlive(pid_t group) { return group > 0 && (::kill(-group, 0) == 0 || errno == EPERM); }

// SIGKILL lands asynchronously and an orphan is reaped by init a moment later.
bool groupEnds(pid_t group) {
    return test::eventually([&] { return !groupAlive(group); });
}

pid_t firstLineAsPID(const std::string& output) {
    return static_cast<pid_t>(std::stol(output.substr(0, output.find('\n'))));
}

// Ignores SIGPIPE for the scope, as the MCP host does.
class IgnoredSIGPIPE {
public:
    IgnoredSIGPIPE() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~IgnoredSIGPIPE() { ::sigaction(SIGPIPE, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

TEST(ProcessRunner, OutputStatusAndArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string out, err;
        std::optional<int> exitCode, signal;
    };
    const std::vector<Case> cases = {
        {"both streams", {"sh", "-c", "printf out; printf err >&2"}, "out", "err", 0, std::nullopt},
        {"exit code", {"sh", "-c", "exit 3"}, "", "", 3, std::nullopt},
        {"killed by a signal", {"sh", "-c", "kill -TERM $$"}, "", "", std::nullopt, SIGTERM},
        {"arguments stay literal", {"printf", "%s|", "a b", ";$(touch x)", "\"q\""}, "a b|;$(touch x)|\"q\"|", "", 0,
         std::nullopt},
        {"stdin is empty", {"cat"}, "", "", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult result = ProcessRunner::run(c.argv);
        EXPECT_EQ(result.standardOutput, c.out);
        EXPECT_EQ(result.standardError, c.err);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_FALSE(result.timedOut);
    }
}

TEST(ProcessRunner, DrainsLargeOutputOnBothStreams) {
    // 1 MiB on each stream at once: a runner that reads one pipe to its end before the other
    // deadlocks against the child's full second pipe.
    ProcessResult result = ProcessRunner::run(
        {"sh", "-c", "head -c 1048576 /dev/zero | tr '\\0' a >&2 & head -c 1048576 /dev/zero | tr '\\0' b; wait"});
    EXPECT_EQ(result.standardOutput, std::string(1 << 20, 'b'));
    EXPECT_EQ(result.standardError, std::string(1 << 20, 'a'));
    EXPECT_EQ(result.exitCode, 0);

    std::size_t streamed = 0;
    ProcessOptions options;
    options.onStandardOutput = [&](std::string_view chunk) { streamed += chunk.size(); };
    result = ProcessRunner::run({"head", "-c", "1048576", "/dev/zero"}, options);
    EXPECT_EQ(streamed, std::size_t(1) << 20);
    EXPECT_TRUE(result.standardOutput.empty());
}

TEST(ProcessRunner, TimeLimitEndsTheWholeGroup) {
    ProcessOptions options;
    options.timeLimitSeconds = 1;
    auto start = Clock::now();
    ProcessResult result = ProcessRunner::run({"sh", "-c", "echo $$; sleep 60 & sleep 60"}, options);
    EXPECT_LT(secondsSince(start), kFarShortOfTheSleep);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGTERM);
    pid_t group = firstLineAsPID(result.standardOutput);
    EXPECT_TRUE(groupEnds(group)) << "something of the group still runs";
}

TEST(ProcessRunner, TermIgnoringChildIsKilledAfterGrace) {
    ProcessOptions options;
    options.timeLimitSeconds = 0.3;
    auto start = Clock::now();
    ProcessResult result = ProcessRunner::run({"sh", "-c", "trap '' TERM; echo $$; sleep 30"}, options);
    double elapsed = secondsSince(start);
    EXPECT_TRUE(result.timedOut);
    EXPECT_GE(elapsed, 1.2);
    EXPECT_LT(elapsed, kFarShortOfTheSleep);
    EXPECT_TRUE(groupEnds(firstLineAsPID(result.standardOutput)));
}

TEST(ProcessRunner, BackgroundJobCannotHoldTheCallerPastTheDrain) {
    ProcessOptions options;
    options.drainAfterExitSeconds = 0.2;
    auto start = Clock::now();
    ProcessResult result = ProcessRunner::run({"sh", "-c", "echo $$; sleep 30 &"}, options);
    EXPECT_LT(secondsSince(start), kFarShortOfTheSleep);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.timedOut);
    ::kill(-firstLineAsPID(result.standardOutput), SIGKILL);
}

TEST(ProcessRunner, CancellationEndsTheRun) {
    ProcessOptions options;
    auto start = Clock::now();
    options.isCancelled = [&] { return secondsSince(start) > 0.2; };
    ProcessResult result = ProcessRunner::run({"sleep", "30"}, options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_LT(secondsSince(start), kFarShortOfTheSleep);
}

TEST(ProcessRunner, ChildHasDefaultSignalsAndOnlyStandardStreams) {
    IgnoredSIGPIPE ignored;
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    ProcessResult result =
        ProcessRunner::run({"sh", "-c", "grep -E '^Sig(Ign|Blk)' /proc/self/status; ls /proc/self/fd"});
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    std::istringstream lines(result.standardOutput);
    std::string line;
    std::vector<std::string> fds;
    while (std::getline(lines, line)) {
        if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigBlk:", 0) == 0) {
            unsigned long long mask = std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
            EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
            EXPECT_EQ(mask & (1ull << (SIGINT - 1)), 0u) << line;
        } else {
            fds.push_back(line);
        }
    }
    // 0, 1, 2 and the descriptor ls opens for the listing itself.
    EXPECT_LE(fds.size(), 4u) << result.standardOutput;
}

TEST(ProcessRunner, WorkingDirectoryAndStartFailure) {
    std::filesystem::path folder = test::makeTempDir("runner");
    ProcessOptions options;
    options.workingDirectory = folder.string();
    EXPECT_EQ(ProcessRunner::run({"pwd"}, options).standardOutput, folder.string() + "\n");
    EXPECT_THROW(ProcessRunner::run({"movlark-no-such-program-xyz"}), ProcessStartError);
    EXPECT_THROW(ProcessRunner::run({}), ProcessStartError);
    EXPECT_THROW(ProcessRunner::spawnDetached({"movlark-no-such-program-xyz"}), ProcessStartError);
    EXPECT_THROW(ProcessRunner::spawnDetached({"/bin/sh"}, (folder / "missing").string()), ProcessStartError);
}

TEST(ProcessRunner, OwnedChildEndsWithItsOwner) {
    std::filesystem::path folder = test::makeTempDir("runner-child");
    std::filesystem::path pidFile = folder / "pid";
    pid_t group;
    {
        ProcessRunner::Child child = ProcessRunner::start(
            {"sh", "-c", "sleep 60 & echo $! > \"$0\"; sleep 60", pidFile.string()});
        group = child.pid();
        EXPECT_TRUE(child.running());
        EXPECT_FALSE(child.wait(0.1));
        for (int i = 0; i < 200 && !std::filesystem::exists(pidFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(groupEnds(group));

    ProcessRunner::Child quick = ProcessRunner::start({"sh", "-c", "exit 4"});
    EXPECT_EQ(quick.wait(5), 4);
    EXPECT_FALSE(quick.running());
}

TEST(ProcessRunner, DetachedProgramIsNotOurChild) {
    std::filesystem::path folder = test::makeTempDir("runner-detached");
    std::filesystem::path marker = folder / "out";
    pid_t pid = ProcessRunner::spawnDetached(
        {"sh", "-c", "echo \"$(pwd) $PPID\" > \"$0\"; ls /proc/self/fd > \"$0.fd\"", marker.string()}, folder.string());
    EXPECT_GT(pid, 0);
    for (int i = 0; i < 300 && !std::filesystem::exists(marker.string() + ".fd"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(marker);
    std::string where;
    pid_t parent = 0;
    in >> where >> parent;
    EXPECT_EQ(where, folder.string());
    EXPECT_NE(parent, ::getpid());
    // Never a zombie of ours: waitpid has nothing to reap.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

} // namespace
} // namespace movlark
