#pragma once

#include <cstdint>
#include <optional>

namespace movlark {

// Places the blocks of an audio capture stream on the steady clock by when they arrive.
//
// A block's last frame was captured no later than the block arrived, so the stream's start lies
// no later than "arrival less everything delivered so far". Blocks are placed one after the
// other from the earliest such start seen, which a steady stream settles on within a block.
// The server's own latency report is no help here: for a monitor of a sink that was idle it
// still counts the sink's old, long latency while the sound already arrives at once.
// - A burst of frames captured before the stream was read (a device that was idle hands over
//   what it holds at once) moves the start earlier: from then on frames land where they were
//   captured, and what the blocks before already cover is dropped, not played twice.
// - Blocks that keep arriving later than their place (the device was suspended and resumed, or
//   dropped frames) move the start later once they have done so for `resumeSeconds`: a block
//   that was merely late and is followed by a catch-up burst moves nothing.
// Both moves are made only beyond `toleranceFrames`, the jitter of delivery.
class AudioArrivalClock {
public:
    explicit AudioArrivalClock(int sampleRate);

    // Where a block goes: its first kept frame as a frame count on the steady clock at the
    // sample rate, after `droppedFrames` leading frames that would have played again what the
    // blocks before it already cover (all of them when the block lies wholly within those).
    // Kept frames are thus in time order and never overlap.
    struct Placement {
        int64_t firstFrame = 0;
        int64_t droppedFrames = 0;
    };

    // Places a block of `frames` frames that arrived at `arrivalSeconds` (steady clock).
    Placement place(double arrivalSeconds, int64_t frames);
    // A hole of `frames` frames the stream reported: the frames after it keep their place.
    void skip(int64_t frames);

private:
    int sampleRate_;
    int64_t toleranceFrames_;
    double resumeSeconds_ = 0.3;
    bool placed_ = false;
    int64_t startFrame_ = 0; // where the stream's first frame lies
    int64_t delivered_ = 0;  // frames placed (and skipped) so far
    std::optional<int64_t> coveredUntil_; // the end of the last kept frame
    std::optional<double> lateSince_;
    int64_t lateStart_ = 0; // the earliest start the late blocks allow
};

} // namespace movlark
