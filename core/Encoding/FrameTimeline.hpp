#pragma once

#include <cstdint>
#include <vector>

namespace movlark {

// When each blob of a recording was captured, on the recording clock (seconds since the
// recording started, pauses left out), and when the recording ended. The capture stream hands
// over a frame only when the picture changed, so a blob shows from its own start until the next
// blob's start (the last one until the end): the times, not the blob count, carry the timing.
//
// Starts never decrease; the end is not before the last start.
class FrameTimeline {
public:
    FrameTimeline() = default;
    // Starts are taken as given, except that one earlier than the start before it is raised to
    // it; the end is raised to the last start when it is earlier.
    FrameTimeline(std::vector<double> starts, double end);

    // Adds the start of the next blob (raised to the previous start when earlier).
    void append(double start);
    // Sets the end of the recording (raised to the last start when earlier).
    void finish(double end);

    int64_t count() const { return static_cast<int64_t>(starts_.size()); }
    bool empty() const { return starts_.empty(); }
    double start(int64_t index) const { return starts_.at(static_cast<std::size_t>(index)); }
    const std::vector<double>& starts() const { return starts_; }
    double end() const { return end_; }

    // A timeline of `count` blobs taken 1/fps apart from 0, ending one slot after the last: what
    // a store without capture times stands for.
    static FrameTimeline uniform(int64_t count, double fps);

private:
    std::vector<double> starts_;
    double end_ = 0;
};

} // namespace movlark
