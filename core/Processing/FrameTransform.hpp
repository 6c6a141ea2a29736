#pragma once

#include "Types/InputEvent.hpp"
#include "Types/ProcessedFrame.hpp"
#include "Types/TimestampedFrame.hpp"

#include <vector>

namespace movlark {

// One visual or timing effect: timestamped frames and the recording's input events in, processed
// frames out. Implementations are immutable values configured at construction and keep no state
// between calls, so one instance may process any number of recordings, on any thread.
//
// Input: `frames` in capture order with ascending timestamps (seconds); `events` in recording order
// on the capture clock; `fps` at least 1 (a delay that cannot be measured is 1/fps).
// Output: one frame per output frame in playback order, each with its delay. `sourceTimestamp` is
// the capture time of the input frame shown, or empty; a transform that keeps the frame count and
// order may leave it empty (the processor fills it in), one that drops, merges or inserts frames
// sets it wherever it knows the source frame.
//
// Never throws for a frame it cannot draw: that frame passes on with its input image. Images it
// passes through unchanged are shared, not copied.
class FrameTransform {
public:
    virtual ~FrameTransform() = default;

    virtual std::vector<ProcessedFrame> process(const std::vector<TimestampedFrame>& frames,
                                                const std::vector<InputEvent>& events, int fps) const = 0;
};

} // namespace movlark
