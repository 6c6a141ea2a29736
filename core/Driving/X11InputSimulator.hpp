#pragma once

#include "Driving/InputClock.hpp"
#include "Driving/InputSimulator.hpp"
#include "Driving/X11InputPort.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace movlark {

// InputSimulator on the XTest extension, through an X11InputPort, paced on an InputClock.
//
// How the operations map onto X:
// - Keys: the virtual key codes of the key-name table become X keycodes by key position
//   (X11KeyCodes). Modifiers are real key presses around the key: Control, Alt (Mod1) for
//   "alt"/"option", Shift, and Super (Mod4) for "cmd"/"command", released in reverse order.
// - Typing: X events carry keycodes, not text. Each code point of a user-perceived character is
//   typed on the key the keyboard layout has it on (the lowest keycode, unshifted where it can,
//   else with Shift held around it), since clients translate keys with the keymap they last read
//   and some keep theirs long after it changed. A character the layout lacks (or any character
//   while Caps Lock is on) goes on a spare keycode (one with no symbols) that is given the
//   character's keysym on every level, so held modifiers do not change it: the Latin-1 or named
//   keysym where one exists, else the Unicode keysym 0x1000000 + code point. "\n" (and "\r\n" or
//   a lone "\r") is Return, "\t" Tab. A spare keycode keeps its keysym for the simulator's life,
//   across calls; when every spare is taken, the one released longest ago is re-mapped, but
//   only 100 ms after its last release. Clients read a changed keymap late, so a keycode is
//   pressed no sooner than 100 ms after it was re-mapped; a call maps the spares its characters
//   need before its first character and waits once there, so the wait falls between characters
//   only when the call needs more spares than there are. The spare keycodes get their original
//   (empty) mapping back when the simulator is destroyed, 100 ms after the last release. Other
//   control characters type nothing; characters the layout lacks cannot be typed without a
//   spare.
// - Clicks: XTest buttons act where the pointer is, so a click first moves the pointer to the
//   point (one motion event), then presses and releases there.
// - Wheel: one press and release of button 4, 5, 6 or 7 (up, down, left, right) per tick.
// - `targetPID`: X delivers keys to the focused window and buttons to the window under the
//   pointer, so keyboard, click and scroll operations first ask the window manager to activate
//   the process's front window (EWMH _NET_ACTIVE_WINDOW) and wait up to 0.5 s for it to become
//   active; when it does not (or the process has no window), they post nothing and throw
//   InputNotDelivered. Pointer moves ignore `targetPID`.
// - Focus while typing: another program can take the keyboard focus in the middle of a text (a
//   window that maps takes it). Before each character the window the text is for (the target's,
//   else the one active when typing began) must still be active; when it is not, it is activated
//   again and waited for up to 0.5 s, and when that fails the rest of the text is not typed
//   (InputNotDelivered). Without a window manager that names an active window nothing is checked.
// - The display's input lock (shareDisplay): held from the first event posted until the
//   simulator is destroyed, so one run or tool call at a time drives the display.
//
// Limits: a character delay or move duration that is not a number or not positive counts as 0;
// a character delay above 60 s counts as 60 s, a move duration above 600 s as 600 s. A point that
// is not finite posts nothing; coordinates beyond the X range (±32767) are clamped to it. Zero or
// negative wheel ticks post nothing.
//
// Thread safety: every operation may run on any thread. A press and its release (with the hold
// between them, and a click's pointer motion) are posted under one lock, so operations running
// at once never split each other's pairs; typing calls run one at a time.
class X11InputSimulator : public InputSimulator {
public:
    // The XTest port on $DISPLAY and the steady clock. When the display cannot be opened every
    // operation posts nothing (typing logs so).
    X11InputSimulator();
    X11InputSimulator(std::shared_ptr<X11InputPort> port, std::shared_ptr<InputClock> clock);
    ~X11InputSimulator() override;

    // Makes the simulator take the display's input lock (DisplayInputLock, on $DISPLAY, in
    // TempFolder::socketFolder()) before the first event it posts, and keep it for its life.
    // While another holder has it the first operation waits, says so once in the log, and after
    // `bound` throws InputNotDelivered; a caller that cancels (the operation's cancellation test or
    // its CurrentTask) ends the wait and the operation posts nothing. `holder` names this user of
    // the display in the lock file ("movlark run"). When the lock file cannot be opened the failure
    // is logged and input goes on without the lock. Without this call no lock is taken.
    void shareDisplay(std::string holder, std::chrono::milliseconds bound);
    X11InputSimulator(const X11InputSimulator&) = delete;
    X11InputSimulator& operator=(const X11InputSimulator&) = delete;

    void typeText(std::string_view text, double charDelay, bool pressEnter,
                  const std::function<bool()>& isCancelled = {}) override;
    void pressKey(std::string_view name, const std::vector<std::string>& modifiers) override;
    void click(double x, double y, MouseButtonType button) override;
    void smoothMove(double toX, double toY, double duration) override;
    void setCursorPosition(double x, double y) override;
    void scroll(ScrollDirection direction, int64_t ticks) override;
    void waitForKeyboardIdle() override;
    bool holdDisplay(const std::function<bool()>& isCancelled = {}) override;

    static constexpr double maxCharDelaySeconds = 60;
    static constexpr double maxMoveDurationSeconds = 600;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace movlark
