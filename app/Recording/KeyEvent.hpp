#pragma once

#include "Platform/X11KeyCodes.hpp"

#include <cstdint>

namespace movlark {

// A key press as the recording keys see it: the platform-neutral virtual key code (A 0, S 1,
// Z 6, 1–4 are 18–21, Return 36, Space 49, Escape 53, arrows 123–126) and the modifier flags.
struct KeyEvent {
    // The same flags every other keyboard path reports (X11KeyCodes::flagsFromX11State).
    static constexpr uint64_t shiftFlag = X11KeyCodes::kShiftMask;
    static constexpr uint64_t optionFlag = X11KeyCodes::kAlternateMask;
    static constexpr uint64_t commandFlag = X11KeyCodes::kCommandMask;

    static constexpr uint16_t keyA = 0;
    static constexpr uint16_t keyS = 1;
    static constexpr uint16_t keyZ = 6;
    static constexpr uint16_t keyReturn = 36;
    static constexpr uint16_t keySpace = 49;
    static constexpr uint16_t keyEscape = 53;
    static constexpr uint16_t keyDigit1 = 18;
    static constexpr uint16_t keyDigit4 = 21;
    static constexpr uint16_t keyLeftArrow = 123;
    static constexpr uint16_t keyRightArrow = 124;
    static constexpr uint16_t keyDownArrow = 125;
    static constexpr uint16_t keyUpArrow = 126;

    uint16_t keyCode = 0;
    uint64_t modifierFlags = 0;
};

} // namespace movlark
