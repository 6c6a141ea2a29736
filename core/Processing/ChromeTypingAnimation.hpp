#pragma once

#include <string>

namespace movlark {

// The address-typing animation a fake browser bar plays.
struct ChromeTypingAnimation {
    std::string url;     // the address that is typed
    double start = 0;    // seconds from the start of the current recording
    double duration = 0; // seconds the typing takes

    friend bool operator==(const ChromeTypingAnimation&, const ChromeTypingAnimation&) = default;
};

} // namespace movlark
