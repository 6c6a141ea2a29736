/*
 * Keeps armed tasks in a heap ordered by deadline and runs them on one thread that sleeps in
 * poll(). Arming pushes an entry under `mutex_` and signals the eventfd; the thread then collects
 * what is due, sets the timer for the new earliest entry and runs the collected work with the lock
 * released. Shutdown raises `stopping_` under the same mutex, wakes and joins the thread, and only
 * then empties the heap.
 */
#include "MCP/AutoStopScheduler.hpp"

#include "Concurrency/BootClock.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace movlark {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// Later entries sink: std::push_heap keeps the earliest deadline (then the earliest armed) on top.
struct LaterFirst {
    template <class Entry> bool operator()(const Entry& a, const Entry& b) const {
        return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
    }
};

// Empties a counter descriptor (timerfd or eventfd); both are non-blocking.
void drain(int fd) {
    uint64_t count = 0;
    // A successful read resets the counter, so the next one fails with EAGAIN and ends the loop; a
    // blocking descriptor would hang here.
    while (::read(fd, &count, sizeof count) > 0) {
    }
}

} // namespace

AutoStopScheduler::AutoStopScheduler()
    : timer_(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK)),
      wakeEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!timer_) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    if (!wakeEvent_) throw std::system_error(errno, std::generic_category(), "eventfd");
    // Started last, because run() uses both descriptors and a throw above must not leave a running
    // thread behind.
    thread_ = std::thread([this] { run(); });
}

AutoStopScheduler::~AutoStopScheduler() {
    shutdown();
}

std::shared_ptr<AutoStopScheduler::Task> AutoStopScheduler::makeTask(std::function<void()> work) {
    return std::make_shared<Task>(std::move(work));
}

void AutoStopScheduler::arm(const std::shared_ptr<Task>& task, double seconds) {
    // The atomic exchange lets just one of several concurrent callers queue the task.
    if (!task || task->armed_.exchange(true)) return;
    const int64_t deadline = BootClock::deadlineAfter(seconds);
    {
        std::lock_guard lock(mutex_);
        // Tested under the mutex that guards the flag's change, so no entry can slip in after
        // shutdown() has emptied the heap.
        if (stopping_) return;
        entries_.push_back(Entry{deadline, nextSequence_++, task});
        std::push_heap(entries_.begin(), entries_.end(), LaterFirst{});
    }
    wake();
}

void AutoStopScheduler::shutdown() {
    // A second caller waits here until the first has joined, then finds the thread no longer
    // joinable; two simultaneous joins would be undefined behaviour.
    std::lock_guard once(shutdownMutex_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    std::vector<Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(entries_);
    }
    // `dropped` lets go of the tasks' work (and what it holds) outside the lock.
}

std::size_t AutoStopScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void AutoStopScheduler::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeEvent_.get(), &one, sizeof one);
}

void AutoStopScheduler::rearmTimerLocked() {
    itimerspec when{}; // all zero disarms
    if (!entries_.empty()) {
        // A zero time would disarm the timer, so the deadline is at least 1 ns. A deadline of
        // 2,500,000,000 splits into 2 s and 500,000,000 ns.
        const int64_t deadline = std::max<int64_t>(entries_.front().deadline, 1);
        when.it_value.tv_sec = static_cast<time_t>(deadline / kNanosecondsPerSecond);
        when.it_value.tv_nsec = static_cast<long>(deadline % kNanosecondsPerSecond);
    }
    ::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &when, nullptr);
}

void AutoStopScheduler::run() {
    for (;;) {
        pollfd fds[2] = {{timer_.get(), POLLIN, 0}, {wakeEvent_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // Draining comes before the heap is examined: a wake that arrives later stays readable and
        // ends the next poll() at once. In the other order, a newly armed earlier deadline could
        // be missed.
        drain(timer_.get());
        drain(wakeEvent_.get());

        std::vector<std::shared_ptr<Task>> due;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            const int64_t now = BootClock::now();
            while (!entries_.empty() && entries_.front().deadline <= now) {
                std::pop_heap(entries_.begin(), entries_.end(), LaterFirst{});
                due.push_back(std::move(entries_.back().task));
                entries_.pop_back();
            }
            rearmTimerLocked();
        }
        for (const std::shared_ptr<Task>& task : due) {
            {
                // Checked again before each task, so a shutdown during one work drops the rest of
                // the batch. The lock is released before the work runs, which lets that work call
                // arm() without deadlock.
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            // Read just before running, so an earlier work in the batch can still cancel a later
            // one.
            if (task->isCancelled()) continue;
            try {
                task->work_();
            } catch (...) {
                // Nobody waits for an auto-stop's outcome; a failed stop leaves the recording as it was.
            }
        }
    }
}

} // namespace movlark
