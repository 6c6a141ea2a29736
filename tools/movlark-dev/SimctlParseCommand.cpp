#include "Command.hpp"
#include "InputText.hpp"

#include "Capture/SimctlDeviceListParser.hpp"
#include "Foundation/FileBytes.hpp"

#include <iostream>
#include <string>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Parses the output of "simctl list devices --json" (a file, or standard input) and prints one
// line per device: udid, name and "booted" or "not-booted", separated by tabs.
int runSimctlParse(const Args& args) {
    const std::string file = args.positional().empty() ? "-" : args.positional().front();
    // A device list is a few kilobytes; the bound only keeps a wrong file from filling memory.
    const std::string text = readInputText(file, kMaxStateFileBytes);
    for (const SimulatorDevice& device : SimctlDeviceListParser::parse(text))
        std::cout << device.udid << '\t' << device.name << '\t' << (device.isBooted ? "booted" : "not-booted")
                  << '\n';
    return 0;
}

const Registration registration({"simctl-parse", "simctl-parse [FILE.json|-]", {}, runSimctlParse});

} // namespace
} // namespace movlark::dev
