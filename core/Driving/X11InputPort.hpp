#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace movlark {

// What X11InputSimulator needs of the X server: XTest events, the core keyboard mapping, the
// keyboard and pointer state, and window activation through the window manager. The real one
// (XTestInputPort) talks to $DISPLAY; tests give a recording fake.
//
// Keycodes and buttons are X numbers, coordinates root-window pixels. No operation throws: when
// the server cannot be reached an operation does nothing and a query answers "nothing held",
// "no pointer", "no window". Every call may come from any thread.
class X11InputPort {
public:
    // The core keyboard mapping: `keysymsPerKeycode` keysyms for each keycode from
    // `firstKeycode` on (0 = NoSymbol).
    struct KeyboardMapping {
        uint8_t firstKeycode = 0;
        uint8_t keysymsPerKeycode = 0;
        std::vector<uint32_t> keysyms;

        std::size_t keycodeCount() const {
            return keysymsPerKeycode ? keysyms.size() / keysymsPerKeycode : 0;
        }
        bool operator==(const KeyboardMapping&) const = default;
    };

    // The keys held down (bit k % 8 of byte k / 8 for keycode k) and the core modifier state
    // (Shift, Lock, Control, Mod1 … Mod5 bits).
    struct KeyboardState {
        std::array<uint8_t, 32> pressedKeys{};
        uint16_t modifiers = 0;

        bool isPressed(uint8_t keycode) const { return pressedKeys[keycode / 8] & (1u << (keycode % 8)); }
    };

    virtual ~X11InputPort() = default;

    // False when the display or its XTest extension cannot be had; the simulator then posts
    // nothing. A port may connect lazily and try again on a later call.
    virtual bool available() = 0;

    // One XTest event each; returns once the server has handled it.
    virtual void fakeKey(uint8_t keycode, bool press) = 0;
    virtual void fakeButton(uint8_t button, bool press) = 0;
    virtual void fakeMotion(int16_t x, int16_t y) = 0; // absolute, root coordinates

    virtual KeyboardMapping keyboardMapping() = 0;
    // Gives `keycode` these keysyms (as many as the mapping has per keycode); every client is
    // told of the change before any event that follows it.
    virtual void changeKeyboardMapping(uint8_t keycode, const std::vector<uint32_t>& keysyms) = 0;

    virtual KeyboardState keyboardState() = 0;
    virtual std::optional<std::pair<int, int>> pointerPosition() = 0;

    // Asks the window manager to activate the front window of process `pid`; that window, or
    // none when the process has no window.
    virtual std::optional<uint32_t> activateProcess(int32_t pid) = 0;
    // Asks the window manager to activate `window` (EWMH _NET_ACTIVE_WINDOW); it may refuse.
    virtual void activateWindow(uint32_t window) = 0;
    // The window the window manager reports active; none when it reports none.
    virtual std::optional<uint32_t> activeWindow() = 0;
    // Whether the X server's keyboard focus, where keys go, is `window` or a window inside it.
    // The window manager may report a window active before the server's focus has moved to it.
    virtual bool holdsKeyboardFocus(uint32_t window) = 0;
    // Presses `keycodes` in order, only while `window` has the keyboard: the window manager
    // names it active and, with `focusRequired`, the server's keyboard focus is in it. The check
    // and the presses are one step at the server: no other program can move the focus between
    // them, so a window that maps and takes the focus meanwhile never receives them. False, with
    // nothing sent, when `window` does not have the keyboard.
    virtual bool pressKeysIn(uint32_t window, bool focusRequired, const std::vector<uint8_t>& keycodes) = 0;
};

} // namespace movlark
