#include "Platform/InterruptGuard.hpp"

#include "Platform/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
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

static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be lock-free");
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free, "the flag pointer must be lock-free");
static_assert(std::atomic<pid_t>::is_always_lock_free, "the waited group must be lock-free");
static_assert(std::atomic<std::size_t>::is_always_lock_free, "the notice length must be lock-free");

// Only async-signal-safe calls: atomics, write, kill, signal, raise.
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
    // wait for, then the process as an unhandled interrupt would. SIGINT is blocked while this
    // handler runs, so the raised one is delivered, under the default action, as the handler
    // returns.
    if (const pid_t group = gWaitedGroup.load(); group > 0) ::kill(-group, SIGKILL);
    ::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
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

WaitedProcessGroup::WaitedProcessGroup(pid_t group, std::string_view notice) {
    gNoticeLength.store(0);
    const std::size_t length = std::min(notice.size(), sizeof gNotice);
    std::memcpy(gNotice, notice.data(), length);
    gNoticeLength.store(length);
    gWaitedGroup.store(group);
}

WaitedProcessGroup::~WaitedProcessGroup() {
    gWaitedGroup.store(0);
    gNoticeLength.store(0);
}

} // namespace movlark
