#pragma once

#include "Processing/FrameTransform.hpp"

namespace movlark {

// Merges consecutive frames that look the same into one frame whose delay is their total, so a
// file shrinks while its playback time stays the same. Each frame is compared with the first
// frame of the current run (not its neighbour), so a slow drift ends a run once it has moved far
// enough. Uses the encoders' repeated-frame test; events are not read. Every output frame
// carries the capture time of the frame it shows.
class FrameDeduplicator : public FrameTransform {
public:
    FrameDeduplicator() = default;

    static bool framesAreSimilar(const Image& a, const Image& b);

    std::vector<PlannedFrame> plan(const std::vector<TimestampedFrame>& frames, const FramePictures& pictures,
                                   const std::vector<InputEvent>& events, int fps) const override;
};

} // namespace movlark
