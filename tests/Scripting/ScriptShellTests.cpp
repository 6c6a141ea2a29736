#include "EngineTestSupport.hpp"
#include "ScriptTestSupport.hpp"

#include "Driving/ScriptError.hpp"
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using Variables = std::map<std::string, ScriptVariableValue>;

ScriptVariableValue lines(std::vector<std::string> list) {
    return ScriptVariableValue::lines(std::move(list));
}
ScriptVariableValue text(std::string value) {
    return ScriptVariableValue::string(std::move(value));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bounds for "did not wait for the sleeping child": far below the child's sleep, far above what a
// start on a loaded machine costs.
constexpr double kFarShortOfTheSleep = 10.0;

// `run` on real shells: what it prints, binds and throws, and how long it takes.
TEST(ScriptShell, RunStatements) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> lines;
        Variables variables; // after the run, every variable
        std::optional<std::string> error;
        // Far above any honest run on a loaded machine, far below the 60 s a missed time-out waits.
        double atMostSeconds = 30;
        double atLeastSeconds = 0;
        bool quiet = false;
    };
    const std::vector<Case> cases = {
        {"one word bound",
         "run \"echo hello\" as $out",
         {"Run: echo hello", "  -> 1 line(s) captured to $out"},
         {{"out", lines({"hello"})}, {"_exitcode", text("0")}}},
        {"no output is one empty line",
         "run \"true\" as $out",
         {"Run: true", "  -> 1 line(s) captured to $out"},
         {{"out", lines({""})}, {"_exitcode", text("0")}}},
        {"trailing blank lines trimmed, inner ones kept",
         R"(run "printf '  a\\n\\nb\\r\\nc\\n\\n\\n'" as $o)",
         {R"(Run: printf '  a\n\nb\r\nc\n\n\n')", "  -> 5 line(s) captured to $o"},
         {{"o", lines({"a", "", "b", "", "c"})}, {"_exitcode", text("0")}}},
        {"without as only the exit code", "run \"echo x\"", {"Run: echo x"}, {{"_exitcode", text("0")}}},
        {"exit 3 fails when strict",
         "run \"exit 3\"",
         {"Run: exit 3"},
         {{"_exitcode", text("3")}},
         "Line 1: Command 'exit 3' failed (exit 3): exit code 3"},
        {"exit 3 accepted when not strict",
         "set strict false\nrun \"exit 3\"",
         {"Run: exit 3"},
         {{"_exitcode", text("3")}}},
        {"standard error bound beside the lines",
         "set strict false\nrun \"echo ' oops ' >&2; exit 1\" as $o",
         {"Run: echo ' oops ' >&2; exit 1", "  -> 1 line(s) captured to $o"},
         {{"o", lines({""})}, {"o_stderr", text("oops")}, {"_exitcode", text("1")}}},
        {"variables bound before a strict failure",
         "run \"echo out; echo err >&2; exit 2\" as $o",
         {"Run: echo out; echo err >&2; exit 2", "  -> 1 line(s) captured to $o"},
         {{"o", lines({"out"})}, {"o_stderr", text("err")}, {"_exitcode", text("2")}},
         "Line 1: Command 'echo out; echo err >&2; exit 2' failed (exit 2): err"},
        {"an empty standard error keeps an earlier one",
         "run \"echo e >&2\" as $o\nrun \"echo f\" as $o",
         {"Run: echo e >&2", "  -> 1 line(s) captured to $o", "Run: echo f", "  -> 1 line(s) captured to $o"},
         {{"o", lines({"f"})}, {"o_stderr", text("e")}, {"_exitcode", text("0")}}},
        {"a signal is 128 + its number",
         "set strict off\nrun \"kill -TERM $$\"",
         {"Run: kill -TERM $$"},
         {{"_exitcode", text("143")}}},
        {"the command is resolved from variables",
         "run \"echo hi\" as $a\nrun $a",
         {"Run: echo hi", "  -> 1 line(s) captured to $a", "Run: hi"},
         {{"a", lines({"hi"})}, {"_exitcode", text("127")}},
         "Line 2: Command 'hi' failed (exit 127): /bin/sh: 1: hi: not found"},
        {"time-out after one second keeps the exit code",
         "run \"exit 0\"\nset run-timeout 1\nrun \"sleep 60\"",
         {"Run: exit 0", "Run: sleep 60"},
         {{"_exitcode", text("0")}},
         "Line 3: Command 'sleep 60' timed out after 1s",
         30,
         0.9},
        {"a background job in the group times out with it",
         "set run-timeout 1\nrun \"sleep 60 & sleep 60\"",
         {"Run: sleep 60 & sleep 60"},
         {},
         "Line 2: Command 'sleep 60 & sleep 60' timed out after 1s",
         30,
         0.9},
        {"zero time-out means the default",
         "set run-timeout 0\nrun \"sleep 0.2\"",
         {"Run: sleep 0.2"},
         {{"_exitcode", text("0")}},
         {},
         30,
         0.15},
        {"1 MiB of output is read whole",
         R"(run "head -c 1048576 /dev/zero | tr '\\0' a; echo" as $big)",
         {R"(Run: head -c 1048576 /dev/zero | tr '\0' a; echo)", "  -> 1 line(s) captured to $big"},
         {{"big", lines({std::string(1048576, 'a')})}, {"_exitcode", text("0")}}},
        {"invalid UTF-8 output binds an empty line",
         R"(run "printf '\\377'" as $o)",
         {R"(Run: printf '\377')", "  -> 1 line(s) captured to $o"},
         {{"o", lines({""})}, {"_exitcode", text("0")}}},
        {"quiet prints nothing, binds the same",
         "run \"echo q\" as $o",
         {},
         {{"o", lines({"q"})}, {"_exitcode", text("0")}},
         {},
         30,
         0,
         true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EngineOnFakes e(row.quiet);
        const auto start = std::chrono::steady_clock::now();
        std::optional<std::string> error;
        try {
            e.statements(row.script);
        } catch (const ScriptError& thrown) {
            error = thrown.errorDescription();
        }
        const double took = secondsSince(start);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(e.lines(), row.lines);
        EXPECT_EQ(e.engine.context().variables, row.variables);
        EXPECT_LE(took, row.atMostSeconds);
        EXPECT_GE(took, row.atLeastSeconds);
    }
}

// Processes of the group that are still running (zombies waiting for their reaper do not count).
int livingMembers(pid_t group) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) continue;
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0, processGroup = 0;
        fields >> state >> parent >> processGroup;
        if (processGroup == group && state != 'Z') ++count;
    }
    return count;
}

// A command that timed out leaves nothing of its process group behind.
TEST(ScriptShell, TimeOutEndsTheWholeGroup) {
    const auto pidFile = makeTempDir() / "pgid";
    EngineOnFakes e;
    e.engine.context().settings["run-timeout"] = "1";
    EXPECT_THROW(e.statements("run \"echo $$ > " + pidFile.string() + "; sleep 60 & sleep 60\""),
                 ScriptError);
    pid_t group = 0;
    std::ifstream(pidFile) >> group;
    ASSERT_GT(group, 0);
    // The group is signalled before the run returns; a member still exiting at that instant
    // (seen on a loaded machine) is gone a moment later, one that outlives the run is not.
    EXPECT_TRUE(test::eventually([&] { return livingMembers(group) == 0; }))
        << livingMembers(group) << " member(s) of the command's group still running";
}

// A background job keeps the pipes open; the run still returns once the shell has ended.
TEST(ScriptShell, BackgroundJobDoesNotHoldTheRun) {
    EngineOnFakes e;
    const auto start = std::chrono::steady_clock::now();
    e.statements("run \"sleep 30 & echo $!\" as $job");
    EXPECT_LT(secondsSince(start), kFarShortOfTheSleep);
    const pid_t job = std::stoi(*e.engine.context().variables.at("job").lineAt(0));
    ASSERT_GT(job, 0);
    EXPECT_EQ(::kill(job, SIGKILL), 0); // it was still running, on its own
}

// The command reads /dev/null, not our standard input (under the MCP host, the request stream).
TEST(ScriptShell, CommandDoesNotReadOurStandardInput) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int savedInput = ::dup(STDIN_FILENO);
    ::dup2(pipeEnds[0], STDIN_FILENO); // never written to, never closed while the run lasts
    EngineOnFakes e;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(e.statements("run \"cat\" as $in"));
    EXPECT_LT(secondsSince(start), kFarShortOfTheSleep);
    ::dup2(savedInput, STDIN_FILENO);
    for (int fd : {savedInput, pipeEnds[0], pipeEnds[1]})
        ::close(fd);
    EXPECT_EQ(e.engine.context().variables.at("in"), lines({""}));
}

// The shell gets SIGPIPE at its default and an empty mask even when we ignore and block things.
TEST(ScriptShell, ShellStartsWithDefaultSignals) {
    struct sigaction ignore {
    }, previousPipe{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previousPipe);
    sigset_t block, previousMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &previousMask);

    EngineOnFakes e;
    // grep reads its own status: what it inherited from the shell through fork and exec. The shell's
    // own (/proc/$$) can be read while the shell is still in its fork, with every signal blocked.
    e.statements("run \"grep -E '^Sig(Ign|Blk)' /proc/self/status\" as $s");

    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);

    const auto& status = e.engine.context().variables.at("s");
    for (std::int64_t i = 0; i < 2; ++i) {
        const std::string line = *status.lineAt(i);
        SCOPED_TRACE(line);
        const unsigned long long mask =
            std::stoull(line.substr(line.find_first_of("0123456789abcdef", 7)), nullptr, 16);
        if (line.starts_with("SigBlk")) {
            EXPECT_EQ(mask, 0u);
        } else {
            EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
        }
    }
}

// An interrupt does not stop a running command; the run stops before the next statement.
TEST(ScriptShell, InterruptLetsTheCommandFinish) {
    EngineOnFakes e;
    e.engine.shouldStop = true;
    const auto start = std::chrono::steady_clock::now();
    e.statements("run \"sleep 0.3; echo done\" as $o");
    EXPECT_GE(secondsSince(start), 0.25);
    EXPECT_EQ(e.engine.context().variables.at("o"), lines({"done"}));
}

TEST(ScriptShell, AutoPaceAfterASuccessfulCommandOnly) {
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "success" : "failure");
        EngineOnFakes e;
        e.startRecording();
        e.engine.context().settings["auto-pace"] = "yes";
        try {
            e.statements(succeeds ? "run \"true\"" : "run \"false\"");
        } catch (const ScriptError&) {
        }
        EXPECT_NEAR(e.fakes.clock->totalSlept(), succeeds ? 0.8 : 0.0, 0.002);
    }
}

} // namespace
} // namespace movlark::test
