/*
 * Observable hands values to its subscribers through an executor, and ManualExecutor holds that
 * work until a test runs it, so the tests can look at the state between queueing and delivery. A
 * subscription has to be kept alive, since destroying it also drops what is already queued. The
 * last test checks the executor itself: its order, its clock and its cancellation.
 */
#include "Concurrency/Observable.hpp"
#include "TestDoubles/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(Observable, DeliversTheCurrentValueThenEverySetThroughTheExecutor) {
    ManualExecutor executor;
    Observable<std::string> phase(executor, "idle");
    std::vector<std::string> seen;
    auto subscription = phase.subscribe([&](const std::string& value) { seen.push_back(value); });
    EXPECT_TRUE(seen.empty()) << "delivered inside subscribe()";

    phase.set("selecting");
    phase.set("selecting"); // an equal value is delivered again
    EXPECT_TRUE(seen.empty()) << "delivered inside set()";
    // The stored value changes at once in set(); only the delivery waits for the executor.
    EXPECT_EQ(phase.value(), "selecting");

    executor.runPending();
    EXPECT_EQ(seen, (std::vector<std::string>{"idle", "selecting", "selecting"}));

    // A late subscriber starts from the value of its time.
    std::vector<std::string> late;
    auto lateSubscription = phase.subscribe([&](const std::string& value) { late.push_back(value); });
    phase.set("recording");
    executor.runPending();
    EXPECT_EQ(late, (std::vector<std::string>{"selecting", "recording"}));
}

TEST(Observable, CancellingDropsDeliveriesAlreadyQueued) {
    ManualExecutor executor;
    Observable<int> value(executor, 1);
    std::vector<int> seen;
    {
        // Two deliveries, 1 and 2, are queued when the subscription goes out of scope, and neither
        // has run yet.
        auto subscription = value.subscribe([&](int v) { seen.push_back(v); });
        value.set(2);
    }
    value.set(3);
    executor.runPending();
    EXPECT_TRUE(seen.empty());
}

TEST(ManualExecutor, RunsInOrderOnItsOwnClockAndHonoursCancellation) {
    ManualExecutor executor;
    std::vector<std::string> ran;
    // Queued first but due last, which shows that the due time decides before the order of
    // posting.
    executor.postAfter(2.0, [&] { ran.push_back("at 2"); });
    ScheduledTask cancelled = executor.postAfter(1.0, [&] { ran.push_back("cancelled"); });
    executor.postAfter(1.0, [&] {
        ran.push_back("at 1");
        // Posted while the clock stands at 1. It runs before "at 1, second", although that task
        // was queued earlier for the same time.
        executor.post([&] { ran.push_back("posted at 1"); });
    });
    executor.postAfter(1.0, [&] { ran.push_back("at 1, second"); });
    executor.post([&] { ran.push_back("now"); });
    cancelled.cancel();
    EXPECT_TRUE(cancelled.isCancelled());

    // advance() returns how many tasks it ran: only "now", as nothing else is due by 0.5.
    EXPECT_EQ(executor.advance(0.5), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    executor.advance(0.5);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "at 1", "posted at 1", "at 1, second"}));
    EXPECT_DOUBLE_EQ(executor.now(), 1.0);
    executor.advance(5);
    EXPECT_EQ(ran.back(), "at 2");
    // Six tasks were queued in total and the cancelled one did not run, which leaves five.
    EXPECT_EQ(ran.size(), 5u);
    EXPECT_EQ(executor.scheduledCount(), 0u);
}

} // namespace
} // namespace movlark::test
