/*
 * Turns a transform's plan into finished pictures in one pass, drawing each planned frame from the
 * input picture its index names.
 */
#include "Processing/FrameTransform.hpp"

namespace movlark {

Image drawPlanned(const PlannedFrame& planned, const Image& input) {
    return planned.draw ? planned.draw(input) : input;
}

std::vector<ProcessedFrame> FrameTransform::process(const std::vector<TimestampedFrame>& frames,
                                                    const std::vector<InputEvent>& events, int fps) const {
    const std::vector<PlannedFrame> planned = plan(
        frames, [&frames](std::size_t index) { return frames.at(index).image; }, events, fps);
    std::vector<ProcessedFrame> out;
    out.reserve(planned.size());
    // Inputs may repeat or be skipped, so the picture is looked up by `frame.input`, not by
    // position; at() throws for an index past the input.
    for (const PlannedFrame& frame : planned)
        out.push_back({drawPlanned(frame, frames.at(frame.input).image), frame.delay, frame.sourceTimestamp});
    return out;
}

} // namespace movlark
