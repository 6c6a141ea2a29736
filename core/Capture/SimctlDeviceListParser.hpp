#pragma once

#include "Capture/SimulatorDevice.hpp"

#include <string_view>
#include <vector>

namespace movlark {

// Reads the JSON device list that "simctl list devices --json" prints, for a host driver that
// runs the control tool. Nothing in this system calls it.
struct SimctlDeviceListParser {
    // Devices runtime after runtime (in document order), each runtime's in array order. A
    // runtime whose value is not an array of objects, and an entry without string "udid" and
    // "name", are skipped; "state" == "Booted" (exactly) marks a running device. Throws
    // SimulatorError::recordingFailed("could not parse 'simctl list devices --json' output")
    // when the text is not JSON, or not an object holding a "devices" object.
    static std::vector<SimulatorDevice> parse(std::string_view json);
};

} // namespace movlark
