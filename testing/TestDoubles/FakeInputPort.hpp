#pragma once

#include "Driving/InputClock.hpp"
#include "Driving/X11InputPort.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace movlark {

// An X server in miniature for input tests: it records every event and mapping change with the
// time of the given clock, keeps a keyboard mapping and a pointer, and plays a window manager
// that activates a process's window after a set delay (or never).
class FakeInputPort : public X11InputPort {
public:
    struct Event {
        enum class Kind {
            keyPress,
            keyRelease,
            buttonPress,
            buttonRelease,
            motion,
            mappingChange,
            activation,      // of a process; `code` is its pid
            windowActivation // of a window; `code` is the window
        };
        Kind kind;
        int code = 0; // keycode, button, changed keycode, or the process asked to be activated
        int x = 0, y = 0;
        // Key events: what the keycode carried at that moment (first level); mapping changes:
        // the keycode's new keysyms.
        std::vector<uint32_t> keysyms;
        InputClock::TimePoint at;

        bool isKey() const { return kind == Kind::keyPress || kind == Kind::keyRelease; }
        bool isButton() const { return kind == Kind::buttonPress || kind == Kind::buttonRelease; }
    };

    explicit FakeInputPort(std::shared_ptr<InputClock> clock);

    // A mapping shaped like a PC keyboard's (keycodes 8-255, 4 keysyms each) in which every
    // keycode carries a symbol except `spare`.
    static KeyboardMapping mappingWithSpares(const std::vector<uint8_t>& spare);

    // Set up before use.
    bool isAvailable = true;
    KeyboardMapping mapping = mappingWithSpares({8, 93, 120, 148, 149, 178, 183, 184, 185, 186, 187, 188});
    // The keyboard state at a moment; by default nothing is held.
    std::function<KeyboardState(InputClock::TimePoint)> keyboardStateAt;
    std::optional<std::pair<int, int>> pointer = std::pair<int, int>{0, 0};
    std::map<int32_t, uint32_t> processWindows; // pid → its front window
    // How long the window manager takes to activate a window; none: it never does.
    std::optional<std::chrono::nanoseconds> activationDelay = std::chrono::nanoseconds(0);
    // How long after the window manager reports a window active the server's keyboard focus
    // reaches it; none: never (a window that does not take the focus).
    std::optional<std::chrono::nanoseconds> focusDelay = std::chrono::nanoseconds(0);
    // Called after each event is recorded (outside the port's lock): a test can act as another
    // program, say take the focus in the middle of typing.
    std::function<void(const Event&)> afterEvent;
    // Called after each focus check of its own (holdsKeyboardFocus), outside the port's lock: a
    // test can move the focus between a check and the key that follows it.
    std::function<void()> afterFocusCheck;
    // Another program's window takes the keyboard focus at once.
    void takeFocus(std::optional<uint32_t> window);
    // The server's keyboard focus moves to `window` while the window manager still names the
    // window it named (a window being mapped gets the focus before it is named), until the next
    // activation the window manager carries out.
    void takeServerFocus(std::optional<uint32_t> window);
    // Where keys go now: the server's keyboard focus.
    std::optional<uint32_t> serverFocus();

    std::vector<Event> events() const;
    std::vector<Event> events(std::initializer_list<Event::Kind> kinds) const;
    int keyboardStateReads() const;
    KeyboardMapping currentMapping() const;

    bool available() override;
    void fakeKey(uint8_t keycode, bool press) override;
    void fakeButton(uint8_t button, bool press) override;
    void fakeMotion(int16_t x, int16_t y) override;
    KeyboardMapping keyboardMapping() override;
    void changeKeyboardMapping(uint8_t keycode, const std::vector<uint32_t>& keysyms) override;
    KeyboardState keyboardState() override;
    std::optional<std::pair<int, int>> pointerPosition() override;
    std::optional<uint32_t> activateProcess(int32_t pid) override;
    void activateWindow(uint32_t window) override;
    std::optional<uint32_t> activeWindow() override;
    bool holdsKeyboardFocus(uint32_t window) override;
    // Checks and presses as one step: nothing runs between them, as at a grabbed server.
    bool pressKeysIn(uint32_t window, bool focusRequired, const std::vector<uint8_t>& keycodes) override;

private:
    void record(Event event);
    std::vector<uint32_t> keysymsOf(uint8_t keycode) const;

    std::shared_ptr<InputClock> clock_;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    int keyboardStateReads_ = 0;
    std::optional<uint32_t> active_;
    std::optional<InputClock::TimePoint> focusAt_; // when the active window has the server's focus
    std::optional<std::optional<uint32_t>> serverFocusElsewhere_;
    std::optional<std::pair<uint32_t, InputClock::TimePoint>> pendingActivation_;
};

} // namespace movlark
