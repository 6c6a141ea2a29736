#pragma once

#include "Capture/CaptureWindow.hpp"

#include <functional>

namespace movlark {

// The window picker overlay of a window capture.
class WindowPicker {
public:
    struct Events {
        std::function<void(CaptureWindow)> windowChosen;
        std::function<void()> cancelled;
    };

    virtual ~WindowPicker() = default;

    // Shows the picker as key window, installs its Escape monitor, loads the window list and
    // announces "Click a window to record. Press Escape to cancel."
    virtual void makeKeyAndOrderFront() = 0;
    virtual void removeEscapeMonitor() = 0;
    virtual void orderOut() = 0;
};

} // namespace movlark
