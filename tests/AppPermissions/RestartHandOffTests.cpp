/*
 * Checks how one instance of the app hands over to the next: the command for the new process
 * carries the old process id in an environment variable, and the new process reads it, waits for
 * the old one to end and clears it. Real child processes play the old instance, so the waiting
 * tests run in real time with wide margins. The last test replaces hooks shared by the whole
 * process and sets them back to empty ones.
 */
#include "Shell/RestartHandOff.hpp"
#include "Platform/ProcessRunner.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace movlark {
namespace MOVLARK_UNITY_ID {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(RestartHandOff, RelaunchCommandKeepsTheArgumentsAndNamesTheOldProcess) {
    EXPECT_EQ(
        RestartHandOff::relaunchCommand("/opt/movlark/bin/movlark-app", {"--uitesting", "a b", ""}, 4242),
        (std::vector<std::string>{"/usr/bin/env", "MOVLARK_RESTART_OF=4242", "/opt/movlark/bin/movlark-app",
                                  "--uitesting", "a b", ""}));
}

TEST(RestartHandOff, WaitsForTheOldProcessToEndAndClearsTheVariable) {
    test::ScopedEnvironment env;
    // Not reaped by anyone while we wait: it ends as a zombie, which counts as ended.
    ProcessRunner::Child child = ProcessRunner::start({"sleep", "0.4"});
    env.set(RestartHandOff::kRestartOfVariable, std::to_string(child.pid()));
    const auto start = std::chrono::steady_clock::now();
    std::optional<RestartHandOff::WaitOutcome> outcome = RestartHandOff::waitForPreviousInstance(5.0);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->pid, child.pid());
    EXPECT_TRUE(outcome->ended);
    // The clock starts after the child does, so a little less than its 0.4 s may remain; 0.3
    // leaves room for that. Staying under 4.0 shows that the wait ended with the child and not
    // with the 5.0 s timeout.
    EXPECT_GE(secondsSince(start), 0.3);
    EXPECT_LT(secondsSince(start), 4.0);
    EXPECT_EQ(std::getenv(RestartHandOff::kRestartOfVariable), nullptr) << "children must not inherit it";
}

TEST(RestartHandOff, GivesUpAfterTheTimeoutAndIgnoresMalformedValues) {
    test::ScopedEnvironment env;
    ProcessRunner::Child child = ProcessRunner::start({"sleep", "30"});
    env.set(RestartHandOff::kRestartOfVariable, std::to_string(child.pid()));
    const auto start = std::chrono::steady_clock::now();
    std::optional<RestartHandOff::WaitOutcome> outcome = RestartHandOff::waitForPreviousInstance(0.3);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->ended);
    EXPECT_LT(secondsSince(start), 10.0) << "gave up long before the 30 s sleep ends";
    child.terminate();

    // An empty value, trailing letters, a negative number, pid 1 and the process's own pid all
    // give no outcome, yet the variable is still cleared.
    for (const std::string& value :
         std::vector<std::string>{"", "12x", "-5", "1", std::to_string(::getpid())}) {
        SCOPED_TRACE(value);
        env.set(RestartHandOff::kRestartOfVariable, value);
        EXPECT_FALSE(RestartHandOff::waitForPreviousInstance(0.3));
        EXPECT_EQ(std::getenv(RestartHandOff::kRestartOfVariable), nullptr);
    }
    env.set(RestartHandOff::kRestartOfVariable, std::nullopt);
    EXPECT_FALSE(RestartHandOff::waitForPreviousInstance(0.3));
}

TEST(RestartHandOff, QuitsOnlyWhenTheNewInstanceStarted) {
    const std::filesystem::path plain = test::makeTempDir() / "not-a-program";
    std::ofstream(plain) << "text\n";
    std::filesystem::permissions(plain,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Row {
        std::string executable;
        bool started;
        std::vector<std::string> calls;
    } rows[] = {
        {"/bin/true", true, {"close", "quit"}},
        {"/nonexistent/movlark-app", false, {}},
        {plain.string(), false, {}},
        {"/tmp", false, {}}, // a folder
    };
    // A failed start must leave no call at all: nothing is closed, so nothing needs reopening.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.executable);
        std::vector<std::string> calls;
        RestartHandOff::setHooks({[&] { calls.push_back("close"); }, [&] { calls.push_back("reopen"); },
                                  [&] { calls.push_back("quit"); }});
        EXPECT_EQ(RestartHandOff::restartWith(row.executable, {"--uitesting"}), row.started);
        EXPECT_EQ(calls, row.calls);
    }
    // The hooks capture the loop's local vector by reference, so they must not stay installed
    // after it is gone.
    RestartHandOff::setHooks({});
}

} // namespace
} // namespace movlark
