#include "Platform/InterruptGuard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <functional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

extern "C" void otherInterruptHandler(int) {}

struct sigaction currentAction() {
    struct sigaction action {};
    sigaction(SIGINT, nullptr, &action);
    return action;
}

// Puts back whatever SIGINT did before the test, whatever the test did to it.
class SavedInterruptAction {
public:
    SavedInterruptAction() { sigaction(SIGINT, nullptr, &saved_); }
    ~SavedInterruptAction() { sigaction(SIGINT, &saved_, nullptr); }

private:
    struct sigaction saved_ {};
};

TEST(InterruptGuard, TakesInterruptsAndPutsBackThePreviousAction) {
    struct Case {
        const char* name;
        void (*handler)(int);
    };
    const std::vector<Case> cases = {
        {"default action", SIG_DFL},
        {"ignored", SIG_IGN},
        {"another handler", otherInterruptHandler},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        SavedInterruptAction saved;
        struct sigaction before {};
        before.sa_handler = row.handler;
        sigemptyset(&before.sa_mask);
        sigaction(SIGINT, &before, nullptr);

        std::atomic<bool> flag{false};
        {
            InterruptGuard guard(flag);
            std::raise(SIGINT); // would end the test process under the default action
            EXPECT_TRUE(flag.load());
        }
        EXPECT_EQ(currentAction().sa_handler, row.handler);
    }
}

TEST(InterruptGuard, NestedGuardsEachHaveTheirFlag) {
    SavedInterruptAction saved;
    std::atomic<bool> outer{false}, inner{false};
    InterruptGuard outerGuard(outer);
    {
        InterruptGuard innerGuard(inner);
        std::raise(SIGINT);
        EXPECT_TRUE(inner.load());
        EXPECT_FALSE(outer.load());
    }
    std::raise(SIGINT);
    EXPECT_TRUE(outer.load());

    // An interrupt the outer guard caught before an inner one began is the inner one's too.
    std::atomic<bool> late{false};
    InterruptGuard lateGuard(late);
    EXPECT_TRUE(late.load());
}

// The first interrupt only asks the work to wind down; the second one ends the process as an
// unhandled interrupt would, whatever the action before the guard was.
TEST(InterruptGuard, ASecondInterruptEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (void (*before)(int) : {SIG_DFL, SIG_IGN, otherInterruptHandler}) {
        EXPECT_EXIT(
            {
                struct sigaction action {};
                action.sa_handler = before;
                sigemptyset(&action.sa_mask);
                sigaction(SIGINT, &action, nullptr);
                std::atomic<bool> flag{false};
                InterruptGuard guard(flag);
                std::raise(SIGINT);
                if (!flag.load()) std::_Exit(3);
                std::raise(SIGINT);
                std::_Exit(0); // reached only when the second interrupt was swallowed too
            },
            ::testing::KilledBySignal(SIGINT), "");
    }
}

} // namespace
} // namespace movlark
