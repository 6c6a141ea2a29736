#pragma once

#include "Types/InputEvent.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace movlark {

class X11InputRecord;

// Records the user's mouse and keyboard input while a recording runs, without altering or
// blocking it: left and right button presses and releases, pointer moves while no button is
// held (drags record no moves), and key presses (auto-repeats included) with the virtual key
// code and modifier flags. Times are seconds since start(); positions global display points.
//
// Listens through the X server's RECORD extension on its own connection and thread. start()
// and stopAndCollectEvents() may be called from any thread (not both at once); events are
// appended on the listening thread under the capture's lock.
class EventCapture {
public:
    EventCapture();
    // Stops listening first when still running.
    ~EventCapture();
    EventCapture(const EventCapture&) = delete;
    EventCapture& operator=(const EventCapture&) = delete;

    // Whether input can be listened to: the X display opens and offers RECORD. Asked anew at
    // every call.
    static bool isAccessibilityGranted();

    // Restarts the clock, empties the list and starts listening. Returns true once events are
    // being recorded; false when listening is not possible (the clock and list are then reset
    // only when the check for RECORD passed). Blocking for a few round trips.
    bool start();

    // The instant the clock restarted at the last successful check in start(), in seconds on the
    // steady clock (std::chrono::steady_clock since its epoch); none before that.
    std::optional<double> startInstant() const;

    // Stops listening and hands over the events in arrival order; a second call returns an
    // empty list.
    std::vector<InputEvent> stopAndCollectEvents();

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::mutex tapMutex_; // guards tap_ (start and stop may come from different threads)
    std::unique_ptr<X11InputRecord> tap_;
};

} // namespace movlark
