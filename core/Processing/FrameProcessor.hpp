#pragma once

#include "Processing/FrameTransform.hpp"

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

    std::vector<ProcessedFrame> process(const std::vector<TimestampedFrame>& frames,
                                        const std::vector<InputEvent>& events, int fps) const;
};

} // namespace movlark
