/*
 * Drives the tool's run-process command as a real process and checks what a caller sees: the
 * child's output on standard output, and its fate as the last line of standard error. Short cases
 * go through runProcess, which waits for the result, and lastLine picks out the status. The
 * time-limit and standard-input tests start the tool themselves, because they must act while it is
 * still running. The tests share no state.
 */
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp" // BackgroundProcess

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

test::RunResult runProcess(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{test::devTool().string(), "run-process"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::runProgram(argv);
}

// Strips trailing newlines before searching, so "a\nexit 3\n" gives "exit 3" and not an empty
// string. Empty text gives an empty string.
std::string lastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n')
        trimmed.pop_back();
    std::size_t newline = trimmed.rfind('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

TEST(RunProcessCommand, ReportsHowTheChildEnded) {
    struct Row {
        std::vector<std::string> arguments;
        std::string out;
        std::string status; // last line of standard error
        int exitCode;
    };
    // No shell sits between the tool and printf, so "$(echo x)" and "*" must come back literally.
    // printf repeats "%s|" for each argument, which makes the boundaries visible: the empty
    // argument shows up as "||".
    const std::vector<Row> rows = {
        {{"--", "sh", "-c", "echo hi; exit 3"}, "hi\n", "exit 3", 0},
        {{"--", "sh", "-c", "kill -TERM $$"}, "", "signal 15", 0},
        {{"--", "sh", "-c", "echo to-stderr >&2"}, "", "exit 0", 0},
        // Everything after "--" is the child's, options included.
        {{"--timeout", "5", "--", "printf", "%s|", "a b", "$(echo x)", "\"q\"", "--flag", "", "*",
          "--timeout"},
         "a b|$(echo x)|\"q\"|--flag||*|--timeout|",
         "exit 0",
         0},
        {{"--", "/nonexistent/program"}, "", "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.back());
        test::RunResult result = runProcess(row.arguments);
        EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
        EXPECT_EQ(result.out, row.out);
        // The tool exits 0 whenever the child could be started, even if the child itself exits 3
        // or dies by a signal.
        if (row.exitCode == 0) {
            EXPECT_EQ(lastLine(result.err), row.status);
        } else {
            EXPECT_EQ(result.err.rfind("error: ", 0), 0u) << result.err;
        }
    }
    // The rows compare just the last line of standard error, so the child's own text ahead of the
    // status is checked here.
    EXPECT_NE(runProcess({"--", "sh", "-c", "echo to-stderr >&2"}).err.find("to-stderr\n"),
              std::string::npos);
}

TEST(RunProcessCommand, TimeLimitEndsTheWholeGroup) {
    test::BackgroundProcess tool({test::devTool().string(), "run-process", "--timeout", "1", "--", "sh", "-c",
                                  "echo $$; sleep 60 & sleep 60"},
                                 true);
    // Timed from the child's first line, so that a slow start of the tool under load does not count.
    std::optional<std::string> pid = tool.readLine(30s);
    ASSERT_TRUE(pid);
    const auto start = std::chrono::steady_clock::now();
    std::optional<int> status = tool.wait(10s);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, 0);
    // Both sleeps last 60 seconds, so ending within 3 shows that the one-second limit did it.
    EXPECT_LT(elapsed, 3s);
    std::string lastError;
    while (auto line = tool.readErrorLine(100ms))
        lastError = *line;
    EXPECT_EQ(lastError, "timeout");
    // The shell leads its own group; the background sleep is in it too.
    const pid_t group = std::stoi(*pid);
    // Signal 0 delivers nothing and just tests whether the group exists. Killed processes still
    // count until they are reaped, hence the polling.
    EXPECT_TRUE(test::eventually([&] { return ::kill(-group, 0) != 0 && errno == ESRCH; }, 2s))
        << "processes of group " << group << " survived";
}

TEST(RunProcessCommand, PassesAMebibyteThroughExactly) {
    const fs::path file = test::makeTempDir() / "random.bin";
    // 1 << 20 bytes far exceeds a Linux pipe's default 64 KiB, so cat can finish only if its
    // output is drained while it runs.
    std::string bytes(1 << 20, '\0');
    std::mt19937 generator(7);
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    std::ofstream(file, std::ios::binary) << bytes;
    test::RunResult result = runProcess({"--", "cat", file.string()});
    EXPECT_EQ(lastLine(result.err), "exit 0");
    EXPECT_EQ(result.out.size(), bytes.size());
    // Compared as a bool so that a mismatch does not print a mebibyte of binary data.
    EXPECT_TRUE(result.out == bytes);
}

TEST(RunProcessCommand, ChildHasDefaultSigpipeAndNoStandardInput) {
    // SIGPIPE is ignored in the tool (as in the MCP host) but not in what it starts.
    test::RunResult status = runProcess({"--", "grep", "SigIgn", "/proc/self/status"});
    std::istringstream line(status.out);
    std::string label;
    unsigned long long ignored = 0;
    ASSERT_TRUE(line >> label >> std::hex >> ignored) << status.out;
    // Signal n is bit n - 1 of the mask, so SIGPIPE (13) is 0x1000. An ignored signal stays
    // ignored across exec unless it is reset.
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << status.out;

    // `cat` reads /dev/null, not the tool's standard input, which here stays open forever.
    int input[2];
    // Close-on-exec keeps the write end out of the tool, leaving this test as its holder. It must
    // stay open until the wait is over, since closing it would give a reader end of file and hide
    // the failure.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const fs::path errors = test::makeTempDir() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::string tool = test::devTool().string();
    // The tool's limit of 60 seconds is longer than the 30 second wait below, so a stuck cat
    // cannot be ended by the timeout first.
    std::vector<std::string> words{tool, "run-process", "--timeout", "60", "--", "cat"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    int waitStatus = 0;
    bool ended = test::eventually([&] { return ::waitpid(pid, &waitStatus, WNOHANG) == pid; }, 30s);
    // A tool that is still running is killed and reaped here, so a failure leaves no process of
    // the tool behind.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &waitStatus, 0);
    }
    ::close(input[1]);
    EXPECT_TRUE(ended) << "cat waited for the tool's standard input";
    std::ifstream text(errors);
    std::stringstream err;
    err << text.rdbuf();
    EXPECT_EQ(lastLine(err.str()), "exit 0");
}

} // namespace
} // namespace movlark
