#include "Foundation/CurrentTask.hpp"
#include "Concurrency/FixedWorkerPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// A long parallel loop started by a task that is then cancelled stops early and reports the
// cancellation, whichever thread runs the bodies; without a cancellation it runs every body.
TEST(FixedWorkerPool, ALoopFollowsItsCallersTask) {
    FixedWorkerPool pool(3);
    constexpr std::size_t kIterations = 10'000;

    std::stop_source source;
    CurrentTask::Scope task(source.get_token());
    std::atomic<std::size_t> ran{0};
    std::atomic<bool> bodySawTheToken{true};
    EXPECT_THROW(pool.concurrentPerform(kIterations,
                                        [&](std::size_t i) {
                                            if (!CurrentTask::token().stop_possible())
                                                bodySawTheToken = false;
                                            if (i == 10) source.request_stop();
                                            std::this_thread::sleep_for(std::chrono::microseconds(50));
                                            ++ran;
                                        }),
                 CancellationError);
    EXPECT_TRUE(bodySawTheToken);
    EXPECT_LT(ran.load(), kIterations / 2);

    CurrentTask::Scope fresh(std::stop_token{});
    ran = 0;
    pool.concurrentPerform(kIterations, [&](std::size_t) { ++ran; });
    EXPECT_EQ(ran.load(), kIterations);
}

} // namespace
} // namespace movlark::test
