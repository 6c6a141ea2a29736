/*
 * Supplies one shared clock for timing input, based on the steady clock so that changes to the
 * system's wall time do not shift deadlines.
 */
#include "Scripting/Driving/InputClock.hpp"

#include <thread>

namespace movlark {

namespace {

class SteadyInputClock : public InputClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }
};

} // namespace

std::shared_ptr<InputClock> InputClock::steady() {
    static const auto clock = std::make_shared<SteadyInputClock>();
    return clock;
}

} // namespace movlark
