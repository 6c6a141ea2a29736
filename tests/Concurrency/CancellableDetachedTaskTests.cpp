/*
 * These tests run operations through withCancellableDetachedTask, which puts the work on another
 * thread and blocks the caller until it ends, then hands back its value or its exception. The
 * fixture gives the test thread a current task with its own stop source, so a test can cancel the
 * caller before the call or from a helper thread while the operation runs. Cancellation is
 * cooperative: the operation sees it through its token or CurrentTask and decides itself whether
 * to throw or still return a value. The last test checks how a task priority changes the worker's
 * nice value.
 */
#include "Concurrency/CancellableDetachedTask.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// Not derived from std::exception, so it reaches the caller only if errors of arbitrary type are
// carried over.
struct OperationFailed {
    int code;
};

// Blocks the calling operation until its current task is cancelled (or a generous safety limit).
bool waitForCancellation() {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::unique_lock lock(mutex);
    // The predicate is false throughout, so a stop request ends the wait but wait_for still
    // returns false; isCancelled() then supplies the true result. After 30 s without a
    // cancellation both sides are false and the caller's expectation fails instead of hanging.
    return changed.wait_for(lock, CurrentTask::token(), 30s, [] { return false; }) ||
           CurrentTask::isCancelled();
}

// A caller with a current task of its own, which the test cancels.
class CallerTask : public ::testing::Test {
protected:
    std::stop_source caller;
    // Must stay below the stop source: members are initialised in order of declaration, and this
    // one takes its token from it.
    CurrentTask::Scope scope{caller.get_token()};

    // Cancels the caller once the operation has signalled `started`.
    std::jthread cancelWhenStarted(std::future<void> started) {
        // The future can only be moved, hence the move into the lambda. The returned jthread joins
        // when the test's local variable goes, which is before the fixture and its stop source are
        // destroyed, so the captured this stays valid.
        return std::jthread([this, started = std::move(started)]() mutable {
            started.wait();
            caller.request_stop();
        });
    }
};

TEST_F(CallerTask, ReturnsTheOperationsValue) {
    int value = withCancellableDetachedTask(std::nullopt, [] {
        std::this_thread::sleep_for(20ms);
        return 42;
    });
    EXPECT_EQ(value, 42);

    // A unique_ptr cannot be copied, so this compiles only if the result is moved all the way from
    // the worker to the caller.
    auto moveOnly = withCancellableDetachedTask(TaskPriority::high, [] { return std::make_unique<int>(7); });
    ASSERT_TRUE(moveOnly);
    EXPECT_EQ(*moveOnly, 7);

    bool ran = false;
    // Covers an operation that returns nothing. The plain bool captured by reference is enough
    // because the call does not return until the operation has ended.
    withCancellableDetachedTask(std::nullopt, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(caller.stop_requested()) << "finishing normally cancels nothing";
}

TEST_F(CallerTask, RethrowsTheOperationsErrorUnchanged) {
    const void* thrownAt = nullptr;
    try {
        // The lambda never returns normally, so without the written return type it would count as
        // a void operation.
        withCancellableDetachedTask(std::nullopt, [&]() -> int {
            try {
                throw OperationFailed{17};
            } catch (OperationFailed& error) {
                // Notes the address of the exception object on the worker; the bare throw then
                // passes on that same object, so the caller can compare addresses.
                thrownAt = &error;
                throw;
            }
        });
        FAIL() << "expected OperationFailed";
    } catch (OperationFailed& error) {
        EXPECT_EQ(error.code, 17);
        EXPECT_EQ(&error, thrownAt) << "the same exception object, not a copy";
    }
    EXPECT_THROW(withCancellableDetachedTask(std::nullopt, [] { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
}

TEST_F(CallerTask, RunsOnItsOwnThreadUnderItsOwnToken) {
    const auto callerThread = std::this_thread::get_id();
    // Both values are taken on the worker and inspected after it ended. A stop_token shares
    // ownership of its stop state, so it can still be compared and queried then.
    auto [thread, token] = withCancellableDetachedTask(std::nullopt, [] {
        return std::pair{std::this_thread::get_id(), CurrentTask::token()};
    });
    EXPECT_NE(thread, callerThread);
    EXPECT_FALSE(token == caller.get_token()) << "the caller's current task is not inherited";
    EXPECT_FALSE(token.stop_requested());
}

TEST_F(CallerTask, CancellingTheCallerCancelsTheRunningOperation) {
    std::promise<void> started;
    auto canceller = cancelWhenStarted(started.get_future());
    std::atomic<bool> finished{false};
    EXPECT_THROW(withCancellableDetachedTask(std::nullopt,
                                             [&] {
                                                 // Signalled from inside the operation, so the stop
                                                 // request arrives while it is running and not before
                                                 // it starts.
                                                 started.set_value();
                                                 EXPECT_TRUE(waitForCancellation());
                                                 std::this_thread::sleep_for(20ms); // still winding down
                                                 // Set 20 ms after the cancellation was seen. If the
                                                 // call returned as soon as the caller was cancelled,
                                                 // the flag would still be false when it is checked.
                                                 finished = true;
                                                 // Throws CancellationError on the worker, which is
                                                 // the exception the caller receives.
                                                 CurrentTask::checkCancelled();
                                             }),
                 CancellationError);
    EXPECT_TRUE(finished) << "the caller waits until the operation has ended";
}

TEST_F(CallerTask, AValueReturnedDespiteCancellationIsReturned) {
    std::promise<void> started;
    auto canceller = cancelWhenStarted(started.get_future());
    // An operation may also take its token as a parameter; it reports the same cancellation as
    // CurrentTask. Because this one returns instead of throwing, its value wins over the
    // cancellation.
    std::string result = withCancellableDetachedTask(std::nullopt, [&](std::stop_token token) {
        started.set_value();
        EXPECT_TRUE(waitForCancellation());
        return std::string(token.stop_requested() ? "finished anyway" : "not cancelled");
    });
    EXPECT_EQ(result, "finished anyway");
}

TEST_F(CallerTask, AnAlreadyCancelledCallerStartsTheOperationCancelled) {
    // Cancelled before the call: the operation is still run, and finds itself cancelled from its
    // first line.
    caller.request_stop();
    bool cancelledAtStart =
        withCancellableDetachedTask(std::nullopt, [] { return CurrentTask::isCancelled(); });
    EXPECT_TRUE(cancelledAtStart);
}

// Uses no fixture, so no Scope is in place and there is no caller token to follow.
TEST(CancellableDetachedTask, ACallerWithoutATaskIsNeverCancelled) {
    EXPECT_FALSE(withCancellableDetachedTask(std::nullopt, [] { return CurrentTask::isCancelled(); }));
}

TEST(CancellableDetachedTask, LowPrioritiesLowerTheWorkersNiceValue) {
    // Linux keeps the nice value per thread, so asking with the thread id measures whichever
    // thread runs the lambda: the caller here, the worker when it is passed as the operation.
    auto niceOfThisThread = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); };
    const int callerNice = niceOfThisThread();
    // Nice values stop at 19. From 12, for example, the background row would be held at 19 instead
    // of reaching 22, so the test needs a start of 9 or lower.
    if (callerNice > 19 - 10) GTEST_SKIP() << "already at nice " << callerNice;
    struct Row {
        std::optional<TaskPriority> priority;
        int increment;
    } rows[] = {{std::nullopt, 0},
                {TaskPriority::userInitiated, 0},
                {TaskPriority::medium, 0},
                {TaskPriority::utility, 5},
                {TaskPriority::background, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.increment);
        EXPECT_EQ(withCancellableDetachedTask(row.priority, niceOfThisThread), callerNice + row.increment);
    }
    EXPECT_EQ(niceOfThisThread(), callerNice) << "the caller's own priority is untouched";
}

} // namespace
} // namespace movlark
