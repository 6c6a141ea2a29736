#pragma once

#include "Types/InputEvent.hpp"
#include "Types/ProcessedFrame.hpp"
#include "Types/TimestampedFrame.hpp"

#include <cstddef>
#include <functional>
#include <vector>

namespace movlark {

// One output frame of a transform, decided before any picture is drawn: which input frame it
// shows, for how long, and how its picture is made from that frame's picture.
struct PlannedFrame {
    // Draws the output picture from the input frame's picture; runs on whichever thread reads the
    // frame, possibly more than once, so it keeps what it needs by value and has no side effects.
    using Draw = std::function<Image(const Image& input)>;

    std::size_t input = 0; // index into the plan's input frames
    double delay = 0;
    // As ProcessedFrame::sourceTimestamp.
    std::optional<double> sourceTimestamp;
    // Empty when the input picture is shown as it is.
    Draw draw;
};

// The pictures of a plan's input frames by index, each read when asked for (decoded or drawn
// again every time): a long recording is never held whole. Called on the planning thread.
using FramePictures = std::function<Image(std::size_t index)>;

// One visual or timing effect: timestamped frames and the recording's input events in, processed
// frames out. Implementations are immutable values configured at construction and keep no state
// between calls, so one instance may process any number of recordings, on any thread.
//
// The work is split in two so that a recording can be rendered one frame at a time: `plan` decides
// the output frames from the times and events (and, for the few transforms that compare pictures,
// from the pictures read one by one), and each planned frame's `draw` makes its picture later, when
// an encoder asks for it. `process` does both at once for frames held in memory.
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

    // `frames` carries the times only: its images may be null and are not read; a picture is
    // `pictures(i)`. The planned frames' draws may refer to this transform, which must outlive them.
    virtual std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames,
                                           const FramePictures& pictures,
                                           const std::vector<InputEvent>& events, int fps) const = 0;

    // The plan over frames held in memory, every picture drawn.
    std::vector<ProcessedFrame> process(const std::vector<TimestampedFrame>& frames,
                                        const std::vector<InputEvent>& events, int fps) const;
};

// The planned frame's picture drawn from its input picture.
Image drawPlanned(const PlannedFrame& planned, const Image& input);

} // namespace movlark
