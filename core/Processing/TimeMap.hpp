#pragma once

#include "Types/FrameList.hpp"
#include "Types/ProcessedFrame.hpp"

#include <optional>
#include <vector>

namespace movlark {

// Where each surviving captured moment is shown in an edited output: capture-clock seconds to
// seconds from the start of the edited output. Audio recorded beside the frames follows the same
// edits through map(). An immutable value.
class TimeMap {
public:
    struct Breakpoint {
        double source = 0; // seconds on the capture clock
        double edited = 0; // seconds from the start of the edited output
        friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
    };

    TimeMap(std::vector<Breakpoint> breakpoints, double editedDuration)
        : breakpoints_(std::move(breakpoints)), editedDuration_(editedDuration) {}

    // From processed frames: each frame that knows its capture time adds a breakpoint at the
    // running sum of the delays before it; the duration is the sum of all delays.
    static TimeMap build(const std::vector<ProcessedFrame>& frames);
    // The same from a list's delays and source times (no picture is read).
    static TimeMap build(const FrameList& frames);
    // For frames shown at a constant rate; a delay that is not positive (or not a number) counts
    // as 1/30 s.
    static TimeMap build(const std::vector<double>& sourceTimestamps, double frameDelay);

    const std::vector<Breakpoint>& breakpoints() const { return breakpoints_; }
    double editedDuration() const { return editedDuration_; }

    // The edited time of a capture time; none when that moment was cut away or lies past the
    // end. Times before the first breakpoint extrapolate at speed 1 (and may be negative).
    std::optional<double> map(double sourceTime) const;

private:
    std::vector<Breakpoint> breakpoints_;
    double editedDuration_ = 0;
};

} // namespace movlark
