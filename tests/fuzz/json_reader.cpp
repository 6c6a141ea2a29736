// The strict JSON reader the MCP transport uses, with the exact top-level integers collected.
#include "MCP/Transport/JSONReader.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        movlark::JSONReader::ExactIntegers integers;
        movlark::JSONValue value = movlark::JSONReader::parse(text, &integers);
        (void)value;
    } catch (const std::exception&) {
    }
    return 0;
}
