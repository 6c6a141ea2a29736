#pragma once

#include <atomic>
#include <csignal>

namespace movlark {

// While it lives, the first SIGINT no longer ends the process: its handler only stores true into
// `flag` (a lock-free atomic, the one thing a signal handler may safely touch). A SIGINT that
// finds the flag already set ends the process at once, as an unhandled interrupt does. The destructor puts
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

} // namespace movlark
