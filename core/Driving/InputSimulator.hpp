#pragma once

#include "Driving/MouseButtonType.hpp"
#include "Driving/ScrollDirection.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

// The most wheel ticks one scroll asks for (about 80 s of input): a script statement or a tool
// call beyond it is refused before anything is posted, so no count can hold the desktop for
// hours.
inline constexpr int64_t maximumScrollTicks = 1000;

// Input that was not sent because it could not go where its caller meant it: the display's
// keyboard and pointer stayed in use by another run for too long, or the window the input was
// for did not have the keyboard focus and could not be given it back. what() says which; the
// caller reports it with its statement or tool call.
class InputNotDelivered : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Synthetic keyboard, pointer and wheel input at fixed, human-like paces. Every operation
// blocks its caller until the last event has been posted and its trailing pause has passed, and
// reports no result: input the display cannot take is dropped. An operation throws
// InputNotDelivered (and posts nothing more) rather than send keys or clicks to a window it was
// not meant for. Callers run one operation at a time per simulator; implementations keep each
// press/release pair whole even when they do not.
class InputSimulator {
public:
    virtual ~InputSimulator() = default;

    // When present, keyboard, click and scroll input goes to this process only (its front window
    // is raised first); pointer moves always go to the visible pointer.
    std::optional<int32_t> targetPID;

    // Types `text` one user-perceived character at a time, pausing charDelay × [0.7, 1.3) after
    // each; Return at the end when `pressEnter`. `isCancelled` (may be empty) is asked before
    // each character and before Return.
    virtual void typeText(std::string_view text, double charDelay, bool pressEnter,
                          const std::function<bool()>& isCancelled = {}) = 0;
    // The named key ("return", "tab", "a", "f5", …; case-insensitive) with modifier names
    // ("ctrl"/"control", and "cmd"/"command", the command modifier, which on Linux is Control;
    // "shift"; "alt"/"option"; "super"/"meta"/"win" for the Super key); an unknown key posts
    // nothing.
    virtual void pressKey(std::string_view name, const std::vector<std::string>& modifiers) = 0;
    // A button press and, 50 ms later, its release at (x, y) in global screen points.
    virtual void click(double x, double y, MouseButtonType button) = 0;
    // Glides the pointer to (toX, toY) along a cubic ease-in-out path over `duration` seconds.
    virtual void smoothMove(double toX, double toY, double duration) = 0;
    // Puts the pointer at (x, y) at once.
    virtual void setCursorPosition(double x, double y) = 0;
    // `ticks` wheel steps, 80 ms apart; 0 or fewer posts nothing.
    virtual void scroll(ScrollDirection direction, int64_t ticks) = 0;
    // Returns once no modifier, letter, Return or Space key is held, or after about 0.5 s.
    virtual void waitForKeyboardIdle() = 0;
    // Takes now what the first operation would wait for before it posts anything (the display's
    // input lock, for a simulator that shares the display), waiting as that operation would and
    // throwing InputNotDelivered as it would when the wait runs out. False when `isCancelled` (or
    // the current task's cancellation) ended the wait. Nothing to take: true at once.
    virtual bool holdDisplay(const std::function<bool()>& isCancelled = {}) {
        (void)isCancelled;
        return true;
    }
};

} // namespace movlark
