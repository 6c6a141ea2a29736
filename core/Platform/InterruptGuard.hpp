#pragma once

#include <atomic>
#include <csignal>
#include <string_view>
#include <sys/types.h>

namespace movlark {

// While it lives, the first SIGINT no longer ends the process: its handler only stores true into
// `flag` (a lock-free atomic, the one thing a signal handler may safely touch). A SIGINT that
// finds the flag already set ends the process at once, as an unhandled interrupt does, after
// ending the process group a WaitedProcessGroup names. The destructor puts
// back exactly the action that was in force before, whatever it was (default, ignore or
// another handler), on every way out of the scope that owns the guard.
//
// Guards nest: an inner guard points the handler at its own flag (set at once when the outer
// flag already holds an interrupt) and the outer flag is in force again after it ends. Nested
// guards must end in reverse order (scopes on one thread do). The flag must outlive the guard.
class InterruptGuard {
public:
    explicit InterruptGuard(std::atomic<bool>& flag);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction previousAction_ {};
    std::atomic<bool>* previousFlag_ = nullptr;
    bool installed_ = false;
};

// While it lives, the process group `group` (one we started and wait for, which the terminal's
// Ctrl-C does not reach) is what an interrupt under an InterruptGuard waits for: the first one
// writes `notice` to standard error, so that the person knows what holds the run and how to stop
// it, and the second kills the whole group (SIGKILL) before the process ends, so that nothing we
// started outlives us. One at a time (a notice longer than 1 KiB is cut); it should end once the
// group's leader has been reaped, before its number can be given to another group.
class WaitedProcessGroup {
public:
    WaitedProcessGroup(pid_t group, std::string_view notice);
    ~WaitedProcessGroup();
    WaitedProcessGroup(const WaitedProcessGroup&) = delete;
    WaitedProcessGroup& operator=(const WaitedProcessGroup&) = delete;
};

} // namespace movlark
