#pragma once

// Small helpers shared by the capture subcommands (record-region, record-window, still,
// capture-events, test-window).

#include "Command.hpp"
#include "Foundation/CurrentTask.hpp"

#include "Types/Geometry.hpp"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace movlark::dev {

// Comma-separated finite numbers; `form` names the expected shape in the error.
inline std::vector<double> parseNumbers(const std::string& text, const std::string& what,
                                        const std::string& form) {
    std::vector<double> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) {
        try {
            std::size_t used = 0;
            double value = std::stod(part, &used);
            if (used != part.size() || !std::isfinite(value)) throw std::invalid_argument(part);
            parts.push_back(value);
        } catch (const std::exception&) {
            throw UsageError(what + " takes " + form + ", not '" + text + "'");
        }
    }
    return parts;
}

// "X,Y,W,H" of numbers; W and H above zero.
inline Rect parseRect(const std::string& text, const std::string& what) {
    std::vector<double> parts = parseNumbers(text, what, "X,Y,W,H");
    if (parts.size() != 4 || !(parts[2] > 0) || !(parts[3] > 0))
        throw UsageError(what + " takes X,Y,W,H with a positive width and height, not '" + text + "'");
    return {parts[0], parts[1], parts[2], parts[3]};
}

// A window id in decimal or 0x-hexadecimal, as xwininfo and xdotool print them.
inline uint32_t parseWindowID(const std::string& text) {
    uint32_t value = 0;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value, hex ? 16 : 10);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0)
        throw UsageError("a window id is a number such as 4194311 or 0x400007, not '" + text + "'");
    return value;
}

// A JSON number: integers without a fraction, others with up to 6 decimals.
inline std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.6f", value);
    return buffer;
}

inline std::string jsonRect(const Rect& r) {
    std::string text = "[";
    for (double value : {r.x, r.y, r.width, r.height}) {
        if (text.size() > 1) text += ',';
        text += jsonNumber(value);
    }
    return text += ']';
}

// Waits `seconds`; throws CancellationError when Ctrl-C cuts the wait short.
inline void sleepSeconds(double seconds) {
    if (!waitUnlessCancelled(seconds)) throw CancellationError();
}

} // namespace movlark::dev
