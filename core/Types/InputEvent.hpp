#pragma once

#include "Types/MouseButton.hpp"

#include <cstdint>
#include <variant>

namespace movlark {

// One recorded mouse or keyboard input.
//
// Positions are global display coordinates in points: origin at the top-left of the main display,
// y growing downward. Key codes are the platform-independent virtual key codes used throughout the
// system, and modifiers the whole 64-bit flag word (shift 0x20000, control 0x40000, option 0x80000,
// command 0x100000, other bits kept unmasked).
//
// Read the kind with std::visit or std::get_if:
//     if (const auto* down = std::get_if<InputEvent::MouseDown>(&event.kind)) { ... }
struct InputEvent {
    struct MouseMove {
        double x = 0;
        double y = 0;
    };
    struct MouseDown {
        double x = 0;
        double y = 0;
        MouseButton button = MouseButton::left;
    };
    struct MouseUp {
        double x = 0;
        double y = 0;
        MouseButton button = MouseButton::left;
    };
    struct KeyDown {
        uint16_t keyCode = 0;
        uint64_t modifiers = 0;
    };
    using Kind = std::variant<MouseMove, MouseDown, MouseUp, KeyDown>;

    Kind kind;
    // Seconds since the capture that recorded it started.
    double timestamp = 0;
};

} // namespace movlark
