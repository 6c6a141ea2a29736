#pragma once

#include <string_view>

namespace movlark::TestHold {

// A test's way to stop the program at one exact step: with MOVLARK_TEST_HOLD=<point> set, the call
// at that point records the trace event "hold" (point) and then waits. Any other point, or the
// variable unset, returns at once. For steps whose window is milliseconds wide, or as long as the
// machine makes it, which a signal or a kill from outside cannot hit on purpose.
//
// Without MOVLARK_TEST_HOLD_RELEASE the wait never ends (the thread sleeps until the process ends,
// to be ended there with SIGKILL as a crash would). With MOVLARK_TEST_HOLD_RELEASE=<file> the call
// returns once that file exists: the step goes on after the test has done what it needs meanwhile
// (a quit while an encoding is under way, however fast the encoding would otherwise be).
void at(std::string_view point);

} // namespace movlark::TestHold
