#pragma once

#include <atomic>
#include <csignal>
#include <iterator>
#include <stop_token>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace movlark {

// While it lives, the first SIGINT no longer ends the process: its handler only stores true into
// `flag` (a lock-free atomic, the one thing a signal handler may safely touch). A SIGINT that
// finds the flag already set ends the process group a WaitedProcessGroup names, then the process
// at once, as an unhandled interrupt does (under a StopOnSignals, the first such SIGINT asks it
// to stop instead). The destructor puts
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

// While it lives, the signals that would end a program that has started other programs end it in
// order instead of at once, so that it can close what it started first: SIGTERM and SIGHUP (unless
// they were ignored when it began, as under nohup), and the second SIGINT under an InterruptGuard
// (which first kills the group a WaitedProcessGroup names, as without it). The first of them
// stops token(), from a thread of its own (a handler can only note the signal), so that the work
// running under that token winds down as cancelled work does; signal() says which one it was, and
// endBySignal() then ends the process as that signal would have. Any such signal after the first
// ends the process at once: the waited group killed, live part files removed. One at a time; the
// destructor puts back the actions that were in force before.
class StopOnSignals {
public:
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    // The signal that asked for the stop; 0 while none has.
    int signal() const;
    // Ends the process by signal(), under its default action (standard output flushed first);
    // with status 1 when no signal came.
    [[noreturn]] void endBySignal() const;

private:
    static constexpr int kSignals[] = {SIGTERM, SIGHUP};
    struct sigaction previousActions_[std::size(kSignals)]{};
    bool installed_[std::size(kSignals)] = {};
    std::stop_source source_;
    std::jthread watcher_;
};

// While it lives, the process group `group` (one we started and wait for, which the terminal's
// Ctrl-C does not reach) is what an interrupt under an InterruptGuard waits for: the first one
// writes `notice` to standard error, so that the person knows what holds the run and how to stop
// it, and the second kills the whole group (SIGKILL) before the process ends (or, under a
// StopOnSignals, winds down), so that nothing we started outlives us. One at a time (a notice
// longer than 1 KiB is cut); it should end once the group's leader has been reaped, before its
// number can be given to another group.
class WaitedProcessGroup {
public:
    WaitedProcessGroup(pid_t group, std::string_view notice);
    ~WaitedProcessGroup();
    WaitedProcessGroup(const WaitedProcessGroup&) = delete;
    WaitedProcessGroup& operator=(const WaitedProcessGroup&) = delete;

    // Whether an interrupt killed the group: what ended it was no failure of its own.
    bool killedByInterrupt() const;
};

} // namespace movlark
