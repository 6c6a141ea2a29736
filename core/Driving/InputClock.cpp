#include "Driving/InputClock.hpp"

#include "Foundation/CurrentTask.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace movlark {

namespace {

class SteadyInputClock : public InputClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    // Wakes early when the current task is cancelled, so that a long pause never outlasts the
    // caller's interest; the simulator's loops then see the cancellation and stop.
    void sleepUntil(TimePoint deadline) override {
        const std::stop_token token = CurrentTask::token();
        if (!token.stop_possible()) {
            std::this_thread::sleep_until(deadline);
            return;
        }
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait_until(lock, token, deadline, [] { return false; });
    }
};

} // namespace

std::shared_ptr<InputClock> InputClock::steady() {
    static const auto clock = std::make_shared<SteadyInputClock>();
    return clock;
}

} // namespace movlark
