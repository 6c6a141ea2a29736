#include "Platform/InterruptGuard.hpp"

#include "Platform/Log.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace movlark {

namespace {

std::atomic<std::atomic<bool>*> gFlag{nullptr};

static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt flag must be lock-free");
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free, "the flag pointer must be lock-free");

extern "C" void storeInterrupt(int) {
    std::atomic<bool>* flag = gFlag.load();
    if (!flag || !flag->exchange(true)) return;
    // A second interrupt means the person will not wait for the work to wind down: end the
    // process as an unhandled interrupt would. SIGINT is blocked while this handler runs, so the
    // raised one is delivered, under the default action, as the handler returns.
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

} // namespace movlark
