#include "Platform/InterruptGuard.hpp"

#include <gtest/gtest.h>

#include <csignal>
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
}

} // namespace
} // namespace movlark
