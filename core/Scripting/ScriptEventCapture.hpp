#pragma once

#include "Types/InputEvent.hpp"

#include <optional>
#include <vector>

namespace movlark {

// The user's input while a script records, as the engine sees it (EventCapture on the display;
// fakes in tests). One per recording: start(), then stopAndCollectEvents() once.
//
// Threads: called on the script run's thread; events arrive on the capture's own thread.
class ScriptEventCapture {
public:
    virtual ~ScriptEventCapture() = default;
    // Starts listening; false when input cannot be listened to (the capture then collects
    // nothing, which is not an error).
    virtual bool start() = 0;
    // The instant its event times count from, in seconds on the steady clock; none when it
    // never started.
    virtual std::optional<double> startInstant() const = 0;
    // Stops listening and hands over the events in arrival order, timed from startInstant().
    virtual std::vector<InputEvent> stopAndCollectEvents() = 0;
};

} // namespace movlark
