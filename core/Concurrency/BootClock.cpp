/*
 * Waits on the boot-time clock that a task's cancellation can cut short. deadlineAfter() turns
 * seconds into an absolute deadline, and sleepUntil() polls two descriptors for it: a timer set to
 * that deadline and an eventfd written when the current task is stopped.
 */
#include "Concurrency/BootClock.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Foundation/UniqueFd.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stop_token>
#include <system_error>

namespace movlark::BootClock {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr double kLongestWaitSeconds = 100.0 * 365.25 * 24 * 3600;

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

int64_t now() {
    timespec time{};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return static_cast<int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
}

int64_t deadlineAfter(double seconds) {
    const int64_t start = now();
    // Negated so that NaN, for which every comparison is false, also returns here.
    if (!(seconds > 0)) return start;
    const double clamped = std::min(seconds, kLongestWaitSeconds);
    return start + static_cast<int64_t>(std::llround(clamped * kNanosecondsPerSecond));
}

bool sleepUntil(int64_t deadline) {
    std::stop_token token = CurrentTask::token();
    if (token.stop_requested()) return false;
    // Past this point the deadline is positive, so the timer is never set to zero, which would
    // disarm it.
    if (deadline <= now()) return true;

    UniqueFd timer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK));
    if (!timer) throwErrno("timerfd_create");
    itimerspec when{};
    // A deadline of 2,500,000,000 splits into 2 s and 500,000,000 ns.
    when.it_value.tv_sec = static_cast<time_t>(deadline / kNanosecondsPerSecond);
    when.it_value.tv_nsec = static_cast<long>(deadline % kNanosecondsPerSecond);
    if (::timerfd_settime(timer.get(), TFD_TIMER_ABSTIME, &when, nullptr) != 0) throwErrno("timerfd_settime");

    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) throwErrno("eventfd");
    const int wakeFd = wake.get();
    // If stop was requested since the check above, the callback runs right here and poll still
    // wakes. Declared after `wake`, it is destroyed first and so never writes to a closed
    // descriptor.
    std::stop_callback onStop(token, [wakeFd] {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    });

    for (;;) {
        pollfd fds[2] = {{timer.get(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throwErrno("poll");
        }
        // Cancellation wins when both descriptors are ready.
        if (token.stop_requested()) return false;
        if (fds[0].revents & POLLIN) return true;
    }
}

bool sleepFor(double seconds) {
    return sleepUntil(deadlineAfter(seconds));
}

} // namespace movlark::BootClock
