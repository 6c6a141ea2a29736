#include "Command.hpp"

#include "Capture/SimctlDeviceListParser.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Parses the output of "simctl list devices --json" (a file, or standard input) and prints one
// line per device: udid, name and "booted" or "not-booted", separated by tabs.
int runSimctlParse(const Args& args) {
    std::string text;
    const std::string file = args.positional().empty() ? "-" : args.positional().front();
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read '" + file + "'");
        std::ostringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
    }
    for (const SimulatorDevice& device : SimctlDeviceListParser::parse(text))
        std::cout << device.udid << '\t' << device.name << '\t' << (device.isBooted ? "booted" : "not-booted")
                  << '\n';
    return 0;
}

const Registration registration({"simctl-parse", "simctl-parse [FILE.json|-]", {}, runSimctlParse});

} // namespace
} // namespace movlark::dev
