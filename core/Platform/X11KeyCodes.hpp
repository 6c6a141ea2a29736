#pragma once

#include <cstdint>
#include <optional>

namespace movlark::X11KeyCodes {

// Inside the system keys are the virtual key codes and modifier bits of the original platform's
// keyboard events (the codes the keystroke badges, hot keys and scripts use). At the X11
// boundary they translate by physical key position: an X keycode is the Linux evdev code + 8
// on every current server, and each evdev key has the virtual code of the key at that place
// on an ANSI keyboard.

// The virtual key code of an X keycode; none for keys without one.
std::optional<uint16_t> virtualKeyCode(uint8_t x11Keycode);
// The X keycode of a virtual key code; none for codes without one.
std::optional<uint8_t> x11Keycode(uint16_t virtualKeyCode);

// Modifier bits of the virtual flag word.
inline constexpr uint64_t kAlphaShiftMask = 0x10000;
inline constexpr uint64_t kShiftMask = 0x20000;
inline constexpr uint64_t kControlMask = 0x40000;
inline constexpr uint64_t kAlternateMask = 0x80000; // Option ↔ Alt (Mod1)
inline constexpr uint64_t kCommandMask = 0x100000;  // Command ↔ Super (Mod4)

// Bits of an X modifier state.
inline constexpr uint16_t kX11Shift = 1, kX11Control = 4, kX11Mod1 = 8, kX11Mod4 = 64;

// The flag word of an X modifier state (Shift, Lock, Control, Mod1, Mod4 bits); other bits
// (NumLock, pointer buttons) have no counterpart and are dropped.
uint64_t flagsFromX11State(uint16_t state);
// The X modifier state of a flag word.
uint16_t x11StateFromFlags(uint64_t flags);

} // namespace movlark::X11KeyCodes
