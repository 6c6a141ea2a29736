#include "Processing/FrameProcessor.hpp"

#include "Processing/FrameDelay.hpp"

#include <algorithm>

namespace movlark {

namespace {

// Fills in the source timestamps a one-to-one transform left empty from the frames it was given.
void carrySourceTimestamps(std::vector<ProcessedFrame>& out, const std::vector<TimestampedFrame>& in) {
    if (out.size() != in.size()) return;
    for (std::size_t i = 0; i < out.size(); ++i)
        if (!out[i].sourceTimestamp) out[i].sourceTimestamp = in[i].sourceTimestamp;
}

// The next transform's input: the frames placed on the playback clock the delays describe.
std::vector<TimestampedFrame> onPlaybackClock(const std::vector<ProcessedFrame>& out) {
    std::vector<TimestampedFrame> frames;
    frames.reserve(out.size());
    double elapsed = 0.0;
    for (const ProcessedFrame& frame : out) {
        frames.emplace_back(frame.image, elapsed, frame.sourceTimestamp.value_or(elapsed), frame.delay);
        elapsed += frame.delay;
    }
    return frames;
}

} // namespace

std::vector<ProcessedFrame> FrameProcessor::process(const std::vector<TimestampedFrame>& frames,
                                                    const std::vector<InputEvent>& events, int fps) const {
    if (transforms.empty()) {
        // Capture hands frames over only when the picture changes: each one stays on screen until
        // the next, and the last until the recording stopped.
        std::vector<ProcessedFrame> out;
        out.reserve(frames.size());
        const double nominal = 1.0 / std::max(fps, 1);
        for (std::size_t i = 0; i < frames.size(); ++i)
            out.push_back({frames[i].image, frameDelay(frames, i, nominal), frames[i].sourceTimestamp});
        return out;
    }

    // Each transform's intermediate lists (and the images only they hold) are released as soon as
    // the next transform has run: the scope of `rebuilt` and `out` is one step of the loop.
    std::vector<TimestampedFrame> rebuilt;
    const std::vector<TimestampedFrame>* current = &frames;
    for (std::size_t k = 0;; ++k) {
        std::vector<ProcessedFrame> out = transforms[k]->process(*current, events, fps);
        carrySourceTimestamps(out, *current);
        if (k + 1 == transforms.size()) return out;
        rebuilt = onPlaybackClock(out);
        current = &rebuilt;
    }
}

} // namespace movlark
