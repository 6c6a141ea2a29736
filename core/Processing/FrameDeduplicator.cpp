/*
 * Plans one output frame per run of similar pictures, adding each repeat's delay to the held frame
 * and emitting it when a different picture arrives.
 */
#include "Processing/FrameDeduplicator.hpp"

#include "Processing/FrameDelay.hpp"

#include "Encoding/GIFEncoder.hpp"

namespace movlark {

bool FrameDeduplicator::framesAreSimilar(const Image& a, const Image& b) {
    return GIFEncoder::compressedFramesAreSimilar(a, b);
}

std::vector<PlannedFrame> FrameDeduplicator::plan(const std::vector<TimestampedFrame>& frames,
                                                  const FramePictures& pictures,
                                                  const std::vector<InputEvent>&, int fps) const {
    const double nominal = 1.0 / fps;
    // The code below reads frames[1], so shorter input must leave here.
    if (frames.size() < 2) return fewFramesOutput(frames, nominal);
    std::vector<PlannedFrame> out;

    // Only the first picture of the current run and the one compared with it are held.
    PlannedFrame held{0, frames[1].timestamp - frames[0].timestamp, frames[0].sourceTimestamp, {}};
    Image heldImage = pictures(0);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const double delay = frameDelay(frames, i, nominal);
        Image image = pictures(i);
        if (framesAreSimilar(heldImage, image)) {
            // heldImage stays the run's first picture. Delays 0.1, 0.1 and 0.2 of one run add up
            // to 0.4.
            held.delay += delay;
        } else {
            out.push_back(std::move(held));
            held = {i, delay, frames[i].sourceTimestamp, {}};
            heldImage = std::move(image);
        }
    }
    // The loop emits a run only when the next begins, so the last is still held.
    out.push_back(std::move(held));
    return out;
}

} // namespace movlark
