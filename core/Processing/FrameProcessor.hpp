#pragma once

#include "Encoding/StoredFrames.hpp"
#include "Processing/FrameTransform.hpp"
#include "Types/FrameList.hpp"

#include <memory>
#include <vector>

namespace movlark {

// Runs an ordered list of transforms, turning each one's output into the next one's input.
//
// Between transforms the frames are rebuilt on a playback clock: the first frame at 0.0, each next
// one at the running sum of the previous output's delays, `duration` = that delay, and
// `sourceTimestamp` carried over (the running-sum time when the output had none). Events are handed
// to every transform unchanged, on their capture clock. Pixels are never copied: only the lists of
// frame records are rebuilt. Synchronous on the caller's thread; keeps nothing between calls.
struct FrameProcessor {
    // Shared because transforms are immutable; the list may mix every kind.
    std::vector<std::shared_ptr<const FrameTransform>> transforms;

    // Every output frame drawn, for frames held in memory.
    std::vector<ProcessedFrame> process(const std::vector<TimestampedFrame>& frames,
                                        const std::vector<InputEvent>& events, int fps) const;

    // The same frames as a list drawn on demand: every transform plans here (the few that compare
    // pictures read them one at a time), and an output frame's picture is made when it is read,
    // from its one source picture through each transform's drawing. Memory then depends on the
    // frame size, not on the recording's length. `times` carries the input's times (its images
    // are not read); `pictures` reads the input pictures, from any thread. The list keeps the
    // transforms and `pictures` alive.
    FrameList render(const std::vector<TimestampedFrame>& times, FramePictures pictures,
                     const std::vector<InputEvent>& events, int fps) const;
    // Over a recording kept compressed: each source picture is decoded when an output frame needs it.
    FrameList render(const StoredFrames& frames, const std::vector<InputEvent>& events, int fps) const;
};

} // namespace movlark
