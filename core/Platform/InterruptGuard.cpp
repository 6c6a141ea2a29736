#include "Platform/InterruptGuard.hpp"

#include "Foundation/PartFile.hpp"
#include "Platform/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <unistd.h>

namespace movlark {

namespace {

std::atomic<std::atomic<bool>*> gFlag{nullptr};
// The group a WaitedProcessGroup names (0: none) and its notice, in a buffer that lives as long
// as the process: the handler may still be writing it out when the group is no longer waited for.
// The length is set before the group and cleared after it.
std::atomic<pid_t> gWaitedGroup{0};
char gNotice[1024];
std::atomic<std::size_t> gNoticeLength{0};
// Set by the handler just before it kills the waited group.
std::atomic<bool> gWaitedGroupKilled{false};
// The write end of the live StopOnSignals' wake pipe (-1: none lives) and the signal that asked
// it to stop (0: none yet).
std::atomic<int> gStopWake{-1};
std::atomic<int> gStopSignal{0};

static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be lock-free");
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free, "the flag pointer must be lock-free");
static_assert(std::atomic<pid_t>::is_always_lock_free, "the waited group must be lock-free");
static_assert(std::atomic<std::size_t>::is_always_lock_free, "the notice length must be lock-free");
static_assert(std::atomic<int>::is_always_lock_free, "the stop state must be lock-free");

// Here and below only async-signal-safe calls: atomics, write, kill, unlink, signal, raise.
void killWaitedGroup() {
    if (const pid_t group = gWaitedGroup.load(); group > 0) {
        gWaitedGroupKilled.store(true);
        ::kill(-group, SIGKILL);
    }
}

// Ends the process as `signal` does by default, leaving nothing of ours behind that a signal
// handler can end: the waited group and the part files being written.
void endAtOnce(int signal) {
    killWaitedGroup();
    PartFile::removeLive();
    ::signal(signal, SIG_DFL);
    // The signal is blocked while its handler runs: the raised one is delivered, under the
    // default action, as the handler returns.
    std::raise(signal);
}

// Hands the first ending signal to the live StopOnSignals; false when none lives or one came
// before.
bool requestStop(int signal) {
    const int wake = gStopWake.load();
    int none = 0;
    if (wake < 0 || !gStopSignal.compare_exchange_strong(none, signal)) return false;
    const int savedErrno = errno;
    const char byte = 1;
    (void)!::write(wake, &byte, 1);
    errno = savedErrno;
    return true;
}

extern "C" void onEndingSignal(int signal) {
    if (!requestStop(signal)) endAtOnce(signal);
}

extern "C" void storeInterrupt(int) {
    std::atomic<bool>* flag = gFlag.load();
    if (!flag) return;
    if (!flag->exchange(true)) {
        const int savedErrno = errno;
        const std::size_t length = gNoticeLength.load();
        if (length > 0 && gWaitedGroup.load() > 0) (void)!::write(STDERR_FILENO, gNotice, length);
        errno = savedErrno;
        return;
    }
    // A second interrupt means the person will not wait for the work to wind down: end what we
    // wait for, then the process as an unhandled interrupt would, after closing what it started
    // when it can.
    killWaitedGroup();
    if (!requestStop(SIGINT)) endAtOnce(SIGINT);
}

} // namespace

InterruptGuard::InterruptGuard(std::atomic<bool>& flag) {
    previousFlag_ = gFlag.exchange(&flag);
    // An interrupt the outer guard already holds is this one's too: a program that catches SIGINT
    // from its first moment hands an early Ctrl-C on to the work that can act on it.
    if (previousFlag_ && previousFlag_->load()) flag.store(true);
    struct sigaction action {};
    action.sa_handler = storeInterrupt;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume; waits notice the flag at their next slice.
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, &previousAction_) == 0) {
        installed_ = true;
    } else {
        log::warning(std::string("MovlarkCore: interrupt handler not installed: ") + std::strerror(errno));
    }
}

InterruptGuard::~InterruptGuard() {
    if (installed_) sigaction(SIGINT, &previousAction_, nullptr);
    gFlag.store(previousFlag_);
}

namespace {

// The wake pipe of every StopOnSignals, made once and kept for the life of the process: a handler
// that read its write end can still write into it after the StopOnSignals that took it has ended.
struct WakePipe {
    int read = -1;
    int write = -1;
};

const WakePipe& wakePipe() {
    static const WakePipe pipe = [] {
        WakePipe made;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            log::warning(std::string("MovlarkCore: SIGTERM and SIGHUP will end the program at once: ") +
                         std::strerror(errno));
            return made;
        }
        // A handler must never block on a full pipe; one byte is all a stop needs.
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        made.read = ends[0];
        made.write = ends[1];
        return made;
    }();
    return pipe;
}

constexpr char kStopByte = 1, kQuitByte = 0;

} // namespace

StopOnSignals::StopOnSignals() {
    gStopSignal.store(0);
    const WakePipe& wake = wakePipe();
    if (wake.read < 0) return;
    watcher_ = std::jthread([this, wake] {
        char byte = kStopByte;
        while (true) {
            const ssize_t got = ::read(wake.read, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || byte == kQuitByte) return;
            // A byte a handler left for an earlier StopOnSignals finds no signal noted.
            if (gStopSignal.load() != 0) source_.request_stop();
        }
    });
    gStopWake.store(wake.write);
    for (std::size_t index = 0; index < std::size(kSignals); ++index) {
        // A signal the program was started to ignore (nohup) stays ignored.
        if (::sigaction(kSignals[index], nullptr, &previousActions_[index]) != 0 ||
            previousActions_[index].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        installed_[index] = ::sigaction(kSignals[index], &action, nullptr) == 0;
    }
}

StopOnSignals::~StopOnSignals() {
    for (std::size_t index = 0; index < std::size(kSignals); ++index)
        if (installed_[index]) ::sigaction(kSignals[index], &previousActions_[index], nullptr);
    gStopWake.store(-1);
    if (!watcher_.joinable()) return;
    // The pipe holds at most a byte per signal the handlers took: the quit byte always finds room.
    while (::write(wakePipe().write, &kQuitByte, 1) < 0 && (errno == EINTR || errno == EAGAIN))
        std::this_thread::yield();
    watcher_.join();
}

int StopOnSignals::signal() const {
    return gStopSignal.load();
}

void StopOnSignals::endBySignal() const {
    const int ending = signal();
    if (ending == 0) std::_Exit(1); // no signal came: nothing to end by
    std::cout.flush();
    std::fflush(nullptr);
    ::signal(ending, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, ending);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(ending);
    std::_Exit(128 + ending); // only should the signal not end it
}

WaitedProcessGroup::WaitedProcessGroup(pid_t group, std::string_view notice) {
    gWaitedGroupKilled.store(false);
    gNoticeLength.store(0);
    const std::size_t length = std::min(notice.size(), sizeof gNotice);
    std::memcpy(gNotice, notice.data(), length);
    gNoticeLength.store(length);
    gWaitedGroup.store(group);
}

bool WaitedProcessGroup::killedByInterrupt() const {
    return gWaitedGroupKilled.load();
}

WaitedProcessGroup::~WaitedProcessGroup() {
    gWaitedGroup.store(0);
    gNoticeLength.store(0);
}

} // namespace movlark
