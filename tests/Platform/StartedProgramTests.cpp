// Reading the processes of a started program while other processes start and end.
#include "Platform/ProcessStat.hpp"
#include "Platform/StartedProgram.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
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

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
