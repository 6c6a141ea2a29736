#pragma once

#include <string>

namespace movlark {

// One simulated iOS device as the host's Simulator driver lists it.
struct SimulatorDevice {
    std::string udid; // as the Simulator control tool prints it
    std::string name; // display name, e.g. "iPhone 15 Pro"
    bool isBooted = false;

    friend bool operator==(const SimulatorDevice&, const SimulatorDevice&) = default;
};

} // namespace movlark
