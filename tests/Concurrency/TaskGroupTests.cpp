#include "Foundation/CurrentTask.hpp"
#include "Concurrency/TaskGroup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// Blocks until the running job is cancelled, as a poll or a process run inside a job does.
void waitForCancellation() {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, CurrentTask::token(), [] { return false; });
}

TEST(TaskGroup, EndingTheGroupStopsItsJobsAndWaitsForThem) {
    std::atomic<int> cancelled{0};
    std::latch running(2);
    const auto start = std::chrono::steady_clock::now();
    {
        TaskGroup group;
        for (int i = 0; i < 2; ++i)
            group.start([&] {
                running.count_down();
                waitForCancellation();
                if (CurrentTask::isCancelled()) ++cancelled;
            });
        running.wait();
    }
    // Both jobs have finished once the group is gone, and only cancellation ended them.
    EXPECT_EQ(cancelled.load(), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(TaskGroup, JobsRunSideBySideAndNoneStartsOnceTheGroupIsClosed) {
    TaskGroup group;
    // Each job waits for the other: a group running its jobs one after another would hang here
    // (the latch's wait has no limit, so the ctest time limit would catch it).
    std::latch both(2);
    std::atomic<int> finished{0};
    for (int i = 0; i < 2; ++i)
        group.start([&] {
            both.arrive_and_wait();
            ++finished;
        });
    // A failing job is contained: it ends, the others go on.
    group.start([] { throw std::runtime_error("no network"); });
    group.cancelAndJoin();
    EXPECT_EQ(finished.load(), 2);

    bool ran = false;
    group.start([&] { ran = true; });
    group.cancelAndJoin();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace movlark
