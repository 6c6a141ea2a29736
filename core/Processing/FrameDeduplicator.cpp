#include "Processing/FrameDeduplicator.hpp"

#include "Processing/FrameDelay.hpp"

#include "Encoding/GIFEncoder.hpp"

namespace movlark {

bool FrameDeduplicator::framesAreSimilar(const Image& a, const Image& b) {
    return GIFEncoder::compressedFramesAreSimilar(a, b);
}

std::vector<ProcessedFrame> FrameDeduplicator::process(const std::vector<TimestampedFrame>& frames,
                                                       const std::vector<InputEvent>&, int fps) const {
    const double nominal = 1.0 / fps;
    if (frames.size() < 2) return fewFramesOutput(frames, nominal);
    std::vector<ProcessedFrame> out;

    ProcessedFrame held{frames[0].image, frames[1].timestamp - frames[0].timestamp,
                        frames[0].sourceTimestamp};
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const double delay = frameDelay(frames, i, nominal);
        if (framesAreSimilar(held.image, frames[i].image)) {
            held.delay += delay;
        } else {
            out.push_back(std::move(held));
            held = {frames[i].image, delay, frames[i].sourceTimestamp};
        }
    }
    out.push_back(std::move(held));
    return out;
}

} // namespace movlark
