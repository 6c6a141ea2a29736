// The strict JSON reader the MCP transport uses, with the exact top-level integers collected.
// Besides crashes it checks one property: a raw NUL byte is never part of a JSON text (inside
// strings control characters must be escaped), so a text holding one must be refused; a reader
// that stops at the NUL would silently drop whatever follows it.
#include "Foundation/JSONReader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        movlark::JSONReader::ExactIntegers integers;
        movlark::JSONValue value = movlark::JSONReader::parse(text, &integers);
        (void)value;
        if (text.find('\0') != std::string_view::npos) {
            std::fprintf(stderr, "JSONReader accepted a text holding a NUL byte\n");
            std::abort();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
