#include "Shell/WorkLanes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// However much library work is queued or running (here: more thumbnail jobs than threads, all
// stuck), the decode a person waits for (a viewer's, posted on the interactive lane) runs. On one
// shared queue it would wait until every thumbnail job before it had ended.
TEST(WorkLanes, ThumbnailWorkNeverHoldsUpInteractiveWork) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> decoded;
    std::future<void> done = decoded.get_future();
    WorkLanes lanes; // gone first: its threads are joined before the promises go
    for (int i = 0; i < 20; ++i)
        lanes.thumbnails().post([released] { released.wait(); });

    lanes.interactive().post([&decoded] { decoded.set_value(); });
    // A bound that tells "runs" from "waits for the thumbnails forever", not a speed requirement.
    EXPECT_EQ(done.wait_for(20s), std::future_status::ready);
    release.set_value();
}

} // namespace
} // namespace movlark::test
