/*
 * Turns raw X input events into timed InputEvents and collects them until the recording stops. The
 * listening thread calls Sink::handle, which filters, converts and appends; start() and
 * stopAndCollectEvents() install and remove the listener from the caller's side. The sink's lock
 * guards the clock and the list, while tapMutex_ guards only the listener pointer.
 */
#include "Capture/EventCapture.hpp"

#include "Platform/X11CaptureStream.hpp"
#include "Platform/X11InputRecord.hpp"
#include "Platform/X11KeyCodes.hpp"

#include <xcb/xproto.h>

#include <optional>
#include <utility>

namespace movlark {

// The event list and clock, shared with the listening thread's handler.
struct EventCapture::Sink {
    std::mutex lock;
    std::vector<InputEvent> events;
    double startTime = 0;
    bool started = false;

    void handle(const X11InputRecord::RawEvent& raw) {
        // The time is taken first, so waiting for the lock does not shift it.
        double now = X11CaptureStream::uptimeSeconds();
        double time;
        {
            std::lock_guard guard(lock);
            time = now - startTime;
        }
        double x = raw.rootX, y = raw.rootY;
        std::optional<InputEvent::Kind> kind;
        switch (raw.type) {
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            // Middle, wheel and extra buttons are not recorded.
            if (raw.detail != 1 && raw.detail != 3) return;
            MouseButton button = raw.detail == 1 ? MouseButton::left : MouseButton::right;
            if (raw.type == XCB_BUTTON_PRESS)
                kind = InputEvent::MouseDown{x, y, button};
            else
                kind = InputEvent::MouseUp{x, y, button};
            break;
        }
        case XCB_MOTION_NOTIFY:
            // A press, a drag and a release therefore yield only MouseDown and MouseUp.
            if (raw.buttonHeld) return; // a drag
            kind = InputEvent::MouseMove{x, y};
            break;
        case XCB_KEY_PRESS: {
            if (raw.isModifierKey) return; // modifier-only changes are not key presses
            // Keys without a virtual code still count (a badge shows "?"); 0xFFFF is no key.
            uint16_t code = X11KeyCodes::virtualKeyCode(raw.detail).value_or(0xFFFF);
            kind = InputEvent::KeyDown{code, X11KeyCodes::flagsFromX11State(raw.state)};
            break;
        }
        default:
            return; // key releases
        }
        std::lock_guard guard(lock);
        // Each case that gets here has set kind; the others have returned.
        events.push_back(InputEvent{std::move(*kind), time});
    }
};

EventCapture::EventCapture() : sink_(std::make_shared<Sink>()) {}

EventCapture::~EventCapture() {
    stopAndCollectEvents();
}

bool EventCapture::isAccessibilityGranted() {
    return X11InputRecord::isAvailable();
}

bool EventCapture::start() {
    // Checked before the reset, so a refusal leaves the earlier clock and events as they were.
    if (!isAccessibilityGranted()) return false;
    {
        std::lock_guard guard(sink_->lock);
        // The clock and list are reset before the new listener starts, so its first event is
        // already measured from this instant.
        sink_->startTime = X11CaptureStream::uptimeSeconds();
        sink_->started = true;
        sink_->events.clear();
    }
    auto tap = std::make_unique<X11InputRecord>();
    // The handler holds its own reference, so the sink lives as long as the handler does.
    std::shared_ptr<Sink> sink = sink_;
    if (!tap->start([sink](const X11InputRecord::RawEvent& raw) { sink->handle(raw); })) return false;
    std::unique_ptr<X11InputRecord> previous;
    {
        std::lock_guard guard(tapMutex_);
        previous = std::exchange(tap_, std::move(tap));
    }
    if (previous) previous->stop();
    return true;
}

std::optional<double> EventCapture::startInstant() const {
    std::lock_guard guard(sink_->lock);
    if (!sink_->started) return std::nullopt;
    return sink_->startTime;
}

std::vector<InputEvent> EventCapture::stopAndCollectEvents() {
    std::unique_ptr<X11InputRecord> tap;
    {
        std::lock_guard guard(tapMutex_);
        tap = std::move(tap_);
    }
    // Stopped without holding the sink's lock, which the handler needs to finish an event; the
    // list is taken afterwards.
    if (tap) tap->stop();
    std::lock_guard guard(sink_->lock);
    return std::exchange(sink_->events, {});
}

} // namespace movlark
