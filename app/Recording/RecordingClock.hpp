#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace movlark {

// The recording clock: seconds since the recording began, pauses left out, read from a steady
// time source (seconds; by default the capture stream's uptime, the clock frames are stamped
// with). The annotation store and the screen recorder share one, so annotation start times and
// frame capture times have the same origin and leave out the same pauses.
//
// Thread-safe: the capture thread converts frame times while the main thread pauses.
class RecordingClock {
public:
    using TimeSource = std::function<double()>;

    explicit RecordingClock(TimeSource now = {});

    // Starts the clock at now (a running clock starts over) and forgets earlier pauses.
    void begin();
    // Marks the start of a pause; a second call without a resume moves it to the later moment.
    // Nothing happens while the clock is stopped.
    void pause();
    // Ends the pause in progress; nothing without one.
    void resume();
    // Stops the clock: elapsed() is 0 until the next begin().
    void reset();

    bool isRunning() const;
    bool isPaused() const;
    // Recording time now: 0 when stopped; stands still while paused; never negative.
    double elapsed() const;
    // Recording time at steady time `uptime` (a frame's grab time): pauses that began before it
    // are left out; a time inside a pause reads as that pause's start; 0 when stopped or before
    // the beginning.
    double elapsedAt(double uptime) const;
    // The steady time source's current reading.
    double now() const;

private:
    struct Pause {
        double start = 0;
        std::optional<double> end;
    };
    double elapsedAtLocked(double uptime) const;

    TimeSource now_;
    mutable std::mutex lock_;
    std::optional<double> origin_;
    std::vector<Pause> pauses_;
};

} // namespace movlark
