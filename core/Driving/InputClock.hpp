#pragma once

#include <chrono>
#include <memory>

namespace movlark {

// The monotonic clock input pacing runs on. Pauses are deadlines ("sleep until now + d"), so a
// fake clock can make a whole schedule run instantly and exactly.
class InputClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~InputClock() = default;
    virtual TimePoint now() = 0;
    // Returns at `deadline` (at once when it has passed), or earlier when the calling thread's
    // current task is cancelled (the steady clock; a fake clock may ignore cancellation).
    virtual void sleepUntil(TimePoint deadline) = 0;

    // std::chrono::steady_clock, sleeping until the deadline or the current task's cancellation.
    static std::shared_ptr<InputClock> steady();
};

} // namespace movlark
