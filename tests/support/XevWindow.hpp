#pragma once

#include "support/XvfbSession.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movlark::test {

// xev in a window of its own on the current display (UTF-8 locale, line-buffered output): the
// witness of what a client receives. The constructor returns only once the window is ready for
// input: mapped and viewable, and, when `focused`, the active window holding the server's
// keyboard focus (activateWindow). xev selects its events when it makes the window, before it
// names it, so nothing sent from then on is lost. Throws, describing the focus, when the window
// does not get there.
class XevWindow {
public:
    struct Options {
        std::string geometry = "320x200+40+40"; // xev's -geometry
        std::vector<std::string> events;        // xev's -event masks ("keyboard", "button"…); none: all
        bool focused = true;
    };

    explicit XevWindow(Options options);
    XevWindow() : XevWindow(Options{}) {}

    uint32_t window() const { return window_; }
    // The next line xev printed; none when the time runs out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout) { return process_.readLine(timeout); }
    BackgroundProcess& process() { return process_; }

private:
    BackgroundProcess process_;
    uint32_t window_ = 0;
};

} // namespace movlark::test
