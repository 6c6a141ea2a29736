#pragma once

#include "Processing/FrameTransform.hpp"
#include "Types/TimestampedFrame.hpp"

#include <functional>
#include <vector>

namespace movlark {

// A stretch of the recording clock [start, end) in which a timed effect changes the picture.
// `animated`: the effect moves or fades all through the stretch (not only at its ends).
struct EffectSpan {
    double start = 0;
    double end = 0;
    bool animated = false;
};

// The output of a transform that draws timed effects (spotlights, highlights, zooms, a typed
// address) over frames that each stay on screen for their natural delay.
//
// Capture hands a frame over only when the picture changes, so one frame may stand for seconds
// while an effect starts, moves and ends over it. Each frame's stretch is therefore cut where a
// span starts or ends and, inside an animated span, every 1/fps from the span's start; each piece
// becomes one output frame drawn at the piece's start time, lasting until the next cut.
// A frame no span touches stays one output frame with its natural delay. The delays add up to
// the input's natural length, and every output frame carries the source time of the moment it
// shows (the input frame's source time plus how far into its stretch the piece begins).
//
// `drawAt` gets a time on the frames' clock and returns how the picture is drawn then (empty when
// nothing is active, so the frame's own picture shows).
std::vector<PlannedFrame> planTimedEffects(const std::vector<TimestampedFrame>& frames, int fps,
                                           const std::vector<EffectSpan>& spans,
                                           const std::function<PlannedFrame::Draw(double)>& drawAt);

} // namespace movlark
