#pragma once

#include <string>

namespace movlark {

// Brings an application's window to the front; host-supplied. Blocks until the window should be
// frontmost and unobscured; throws when it cannot, which aborts the calibration or tap that
// asked. Called from the Simulator session's caller thread.
class WindowRaiser {
public:
    virtual ~WindowRaiser() = default;
    virtual void raise(const std::string& bundleIdentifier) = 0;
};

} // namespace movlark
