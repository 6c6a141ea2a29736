#pragma once

#include <cstdint>

namespace movlark::BootClock {

// Time on CLOCK_BOOTTIME: monotonic like steady_clock, but it keeps counting while the machine is
// suspended, so a wait of N seconds ends N seconds of wall time later even across a sleep.
// Deadlines are nanoseconds on that clock.

// Now, in nanoseconds since boot.
int64_t now();

// now() + `seconds`. Zero, negative and NaN give now(); anything beyond a century is cut to a
// century, so every deadline fits the clock.
int64_t deadlineAfter(double seconds);

// Blocks until the deadline has passed or the current task (CurrentTask) is cancelled; true when
// the whole time passed. Throws std::system_error when the timer cannot be made.
bool sleepUntil(int64_t deadline);

// sleepUntil(deadlineAfter(seconds)).
bool sleepFor(double seconds);

} // namespace movlark::BootClock
