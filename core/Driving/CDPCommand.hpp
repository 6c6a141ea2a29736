#pragma once

#include "Foundation/JSONValue.hpp"

#include <cstdint>
#include <string>

namespace movlark {

// One outgoing DevTools request.
struct CDPCommand {
    std::int64_t id = 0;
    std::string method;
    JSONValue::Object params;

    // Compact JSON: "id", "method", and "params" only when there are any. Throws
    // JSONWriteError when a parameter is a non-finite number.
    std::string encoded() const;
};

} // namespace movlark
