#include "Concurrency/ExitDeadline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// A teardown stuck past the limit ends the process with the status it would have had, after
// one log line; one that finishes in time disarms the deadline and nothing happens.
TEST(ExitDeadlineDeathTest, EndsATeardownStuckPastTheLimitAndLeavesAPromptOneAlone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ExitDeadline deadline(200ms, 7, "Movlark: stuck teardown");
            std::this_thread::sleep_for(60s); // a worker that never returns
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(7), "Movlark: stuck teardown");
    EXPECT_EXIT(
        {
            { ExitDeadline deadline(200ms, 7, "Movlark: stuck teardown"); }
            std::this_thread::sleep_for(600ms); // past the limit, but the deadline is gone
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace
} // namespace movlark
