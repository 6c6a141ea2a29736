#include "Platform/InterruptGuard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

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

// Whether `token` is stopped within ten seconds (the stop comes from the watcher's thread).
bool stoppedSoon(const std::stop_token& token) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!token.stop_requested() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return token.stop_requested();
}

// SIGTERM, SIGHUP and a second interrupt only ask for the stop, and say which signal it was; then
// the program ends by that signal, through endBySignal or when one more such signal comes.
TEST(StopOnSignals, TheFirstEndingSignalStopsTheTokenAndTheNextEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        const char* name;
        int signal;
        bool again; // another signal ends it, else endBySignal
    };
    const Row rows[] = {
        {"SIGTERM, then another", SIGTERM, true},
        {"SIGHUP, then endBySignal", SIGHUP, false},
        {"second interrupt, then a third", SIGINT, true},
        {"second interrupt, then endBySignal", SIGINT, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(
            {
                std::atomic<bool> flag{false};
                InterruptGuard guard(flag);
                StopOnSignals stop;
                if (row.signal == SIGINT) std::raise(SIGINT); // the first only sets the flag
                if (stop.token().stop_requested()) std::_Exit(2);
                std::raise(row.signal);
                if (!stoppedSoon(stop.token())) std::_Exit(3);
                if (stop.signal() != row.signal) std::_Exit(4);
                std::fputs("stopped, not ended\n", stderr); // what the death test looks for
                if (row.again)
                    std::raise(row.signal);
                else
                    stop.endBySignal();
                std::_Exit(0); // reached only when the process was not ended
            },
            ::testing::KilledBySignal(row.signal), "stopped, not ended");
    }
}

// A signal the program was started to ignore (nohup) stays ignored; the actions in force before
// are back once the StopOnSignals ends.
TEST(StopOnSignals, LeavesIgnoredSignalsAndPutsBackThePreviousActions) {
    struct sigaction savedTerm {
    }, savedHangUp{};
    sigaction(SIGTERM, nullptr, &savedTerm);
    sigaction(SIGHUP, nullptr, &savedHangUp);
    struct sigaction handled {
    }, ignored{};
    handled.sa_handler = otherInterruptHandler;
    ignored.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &handled, nullptr);
    sigaction(SIGHUP, &ignored, nullptr);
    {
        StopOnSignals stop;
        std::raise(SIGHUP); // a handler would have taken it before raise returns
        EXPECT_EQ(stop.signal(), 0);
    }
    struct sigaction term {
    }, hangUp{};
    sigaction(SIGTERM, nullptr, &term);
    sigaction(SIGHUP, nullptr, &hangUp);
    EXPECT_EQ(term.sa_handler, otherInterruptHandler);
    EXPECT_EQ(hangUp.sa_handler, SIG_IGN);
    sigaction(SIGTERM, &savedTerm, nullptr);
    sigaction(SIGHUP, &savedHangUp, nullptr);
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
