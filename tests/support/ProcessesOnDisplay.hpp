#pragma once

#include <set>
#include <string>

#include <sys/types.h>

namespace movlark::test {

// The running processes (zombies have ended) named `command` whose environment holds this test's
// DISPLAY, in this test's namespaces: what a test started for its own display, never another
// test's or the user's.
std::set<pid_t> processesOnDisplay(const std::string& command);

} // namespace movlark::test
