#pragma once

#include "Driving/ATSPINode.hpp"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movlark::test {

// One element of another process's windows as the accessibility bus shows it.
struct AccessibleControl {
    std::string role; // the driver's names: "AXButton", "AXStaticText", …
    std::string name; // the accessible name
    bool showing = false;
    std::shared_ptr<ATSPINode> node;
};

// The elements of a process's application on the accessibility bus, read afresh on each call,
// depth-first. Empty when the process is not (yet) on the bus.
std::vector<AccessibleControl> accessibleControls(pid_t pid);

// What the bus shows of the process, one element a line, for failure messages.
std::string describeAccessible(pid_t pid);

// The first showing element with this role and exactly this name.
std::optional<AccessibleControl> findShowing(pid_t pid, const std::string& role, const std::string& name);

} // namespace movlark::test
