// Reading the processes of a started program while other processes start and end.
#include "Platform/ProcessRunner.hpp"
#include "Platform/ProcessStat.hpp"
#include "Platform/StartedProgram.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

TEST(ProcessStat, ReadsARunningProcessAndNothingOfOneThatIsGone) {
    const std::optional<std::string> own = readProcessStat(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->rfind(std::to_string(::getpid()) + " (", 0), 0u) << *own;

    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(readProcessStat(child), std::nullopt);
}

// A process that ends between the opening of its /proc file and the read makes the read fail
// (ESRCH). Such a process has ended like any other that is gone: scans of /proc while short-lived
// children come and go all the time never fail and always find our own process.
TEST(StartedProgram, ProcessesEndingWhileTheyAreReadCountAsEnded) {
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            const pid_t child = ::fork();
            if (child == 0) ::_exit(0);
            if (child > 0) ::waitpid(child, nullptr, 0);
        }
    });
    const StartedProgram self(::getpid());
    std::string failure;
    int scans = 0, missed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (failure.empty() && std::chrono::steady_clock::now() < until) {
        try {
            if (!self.running()) ++missed;
            ++scans;
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }
    stop = true;
    churn.join();
    EXPECT_EQ(failure, "") << "after " << scans << " scans";
    EXPECT_EQ(missed, 0) << "of " << scans << " scans";
    EXPECT_GT(scans, 0);
}

// Its processor time moves while the program works (here in a process it started) and stands
// still while it waits.
TEST(StartedProgram, ProcessorTimeMovesOnlyWhileTheProgramWorks) {
    const StartedProgram busy(ProcessRunner::spawnDetached({"/bin/sh", "-c", "sh -c 'while :; do :; done'"}));
    const StartedProgram waiting(ProcessRunner::spawnDetached({"/bin/sh", "-c", "exec sleep 60"}));
    auto commandOf = [](pid_t pid) {
        std::string command;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), command);
        return command;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const unsigned long long busyFirst = busy.processorTime();
    bool moved = false;
    while (!moved && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        moved = busy.processorTime() > busyFirst;
    }
    while (commandOf(waiting.pid()) != "sleep" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const unsigned long long waitingFirst = waiting.processorTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const unsigned long long waitingThen = waiting.processorTime();
    EXPECT_TRUE(busy.end(std::chrono::seconds(2), std::chrono::seconds(2)));
    EXPECT_TRUE(waiting.end(std::chrono::seconds(2), std::chrono::seconds(2)));
    EXPECT_TRUE(moved);
    EXPECT_EQ(waitingThen, waitingFirst);
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
