// The device list a simulator control tool prints as JSON.
#include "Capture/SimctlDeviceListParser.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto devices = movlark::SimctlDeviceListParser::parse(text);
        (void)devices;
    } catch (const std::exception&) {
    }
    return 0;
}
