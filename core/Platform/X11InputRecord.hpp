#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace movlark {

class X11Connection;

// Listens to the X server's pointer and keyboard input through the RECORD extension, without
// altering or delaying it. A control connection creates the recording context; a second
// connection of its own streams the intercepted events to a reading thread that this object
// owns and joins.
class X11InputRecord {
public:
    // One intercepted device event.
    struct RawEvent {
        uint8_t type =
            0; // XCB_KEY_PRESS, XCB_KEY_RELEASE, XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE, XCB_MOTION_NOTIFY
        uint8_t detail = 0; // keycode or button number
        int16_t rootX = 0;  // pointer position in root coordinates
        int16_t rootY = 0;
        // Modifier and button state just before the event (Shift … Mod5, Button1 … Button5
        // bits of X), tracked from the events themselves because recorded device events do
        // not carry it reliably.
        uint16_t state = 0;
        // True while a button other than the wheel (1-3, 8 and up) was held before the event.
        bool buttonHeld = false;
        // For key events: the key is one of the server's modifier keys (Shift, Control, …).
        bool isModifierKey = false;
    };
    // Called on the reading thread, once per event, in the server's order.
    using Handler = std::function<void(const RawEvent&)>;

    X11InputRecord();
    ~X11InputRecord();
    X11InputRecord(const X11InputRecord&) = delete;
    X11InputRecord& operator=(const X11InputRecord&) = delete;

    // Whether $DISPLAY can be opened and offers RECORD.
    static bool isAvailable();

    // Starts listening; returns once the server has begun sending events (so every input
    // after the return is seen), false when RECORD cannot be used. Blocking.
    bool start(Handler handler);
    // Stops listening and joins the reading thread; no handler call runs after it returns.
    // Idempotent.
    void stop();

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

} // namespace movlark
