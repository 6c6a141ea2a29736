#pragma once

#include <string_view>

namespace movlark::TestHold {

// A test's way to stop the program at one exact step, to end it there with SIGKILL as a crash
// would: with MOVLARK_TEST_HOLD=<point> set, the call at that point records the trace event
// "hold" (point) and then never returns (the thread sleeps until the process ends). Any other
// point, or the variable unset, returns at once. For steps whose window is milliseconds wide,
// which a kill from outside cannot hit on purpose.
void at(std::string_view point);

} // namespace movlark::TestHold
