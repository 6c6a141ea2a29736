#pragma once

#include <cstdio>
#include <string>

namespace movlark {

// Seconds as the engine prints them in progress and summary lines: one decimal ("6.3").
inline std::string oneDecimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

} // namespace movlark
