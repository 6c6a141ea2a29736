#include "Foundation/CurrentTask.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "support/Eventually.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// One thread: jobs run in the order posted; a job that throws is logged and the next still runs.
TEST(WorkQueue, RunsJobsInOrderAndOutlivesAThrowingJob) {
    LogCapture log;
    std::mutex mutex;
    std::vector<int> order;
    std::promise<void> done;
    {
        WorkQueue queue(1, "test queue");
        for (int i = 0; i < 5; ++i) {
            if (i == 2) queue.post([] { throw std::runtime_error("disk full"); });
            queue.post([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
            });
        }
        queue.post([&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(log.contains("Movlark: a job on the test queue failed: disk full"));
}

// Destroying the queue asks the running job to stop (through its token and CurrentTask), joins
// it, and never starts the jobs still waiting.
TEST(WorkQueue, DestructionStopsTheRunningJobAndDropsTheRest) {
    std::atomic<bool> started{false};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> sawCancelled{false};
    std::atomic<int> laterRan{0};
    auto queue = std::make_unique<WorkQueue>(1);
    queue->post([&](std::stop_token stop) {
        started = true;
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawStop = true;
        sawCancelled = CurrentTask::isCancelled();
    });
    for (int i = 0; i < 3; ++i)
        queue->post([&] { ++laterRan; });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    queue.reset();
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(sawCancelled);
    EXPECT_EQ(laterRan.load(), 0);
}

// Several threads run jobs side by side.
TEST(WorkQueue, RunsUpToItsThreadCountAtOnce) {
    std::atomic<int> running{0};
    std::promise<void> bothIn;
    std::atomic<bool> release{false};
    // Declared after what its jobs use, so its threads are joined before those go.
    WorkQueue queue(2);
    EXPECT_EQ(queue.threadCount(), 2u);
    for (int i = 0; i < 2; ++i)
        queue.post([&] {
            if (++running == 2) bothIn.set_value();
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    EXPECT_EQ(bothIn.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    release = true;
}

} // namespace
} // namespace movlark::test
