#pragma once

#include "Types/InputEvent.hpp"
#include "Types/MouseButton.hpp"

#include <vector>

namespace movlark {

// Pointer events a caller records for a cursor it draws itself rather than one the system
// captured. Appended in the caller's time order, never sorted; the clock is the caller's.
struct SyntheticCursorTrack {
    std::vector<InputEvent> events;

    void move(double x, double y, double t);
    // A move at t, the press at t + 0.001 and the release at t + 0.05, all at (x, y).
    void click(double x, double y, double t, MouseButton button = MouseButton::left);
};

} // namespace movlark
