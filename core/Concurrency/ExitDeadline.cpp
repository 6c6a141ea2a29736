/*
 * A watcher thread sleeps on a condition variable until the destructor sets done_ or the limit
 * runs out.
 */
#include "Concurrency/ExitDeadline.hpp"

#include "Platform/Log.hpp"

#include <cstdlib>
#include <utility>

namespace movlark {

ExitDeadline::ExitDeadline(std::chrono::milliseconds limit, int status, std::string line)
    : watcher_([this, limit, status, line = std::move(line)] {
          std::unique_lock lock(mutex_);
          // The predicate ignores spurious wakeups and catches a done_ set before the wait began.
          if (disarmed_.wait_for(lock, limit, [this] { return done_; })) return;
          log::error(line);
          std::_Exit(status);
      }) {}

ExitDeadline::~ExitDeadline() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    disarmed_.notify_all();
    watcher_.join();
}

} // namespace movlark
