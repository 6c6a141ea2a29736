#pragma once

#include <functional>
#include <string>
#include <vector>

namespace movlark::test {

// Runs the Qt event loop for this long.
void processEventsFor(int milliseconds);

// Runs the Qt event loop until `condition` holds or the time is up; the condition's last answer.
bool processEventsUntil(const std::function<bool()>& condition, int milliseconds = 5000);

// Runs xdotool with these arguments while the event loop goes on (the windows must answer what
// it does, as they would a person), fails the test when it fails, then lets the windows settle
// for `settleMilliseconds`.
void xdotool(std::vector<std::string> args, int settleMilliseconds = 100);

} // namespace movlark::test
