#pragma once

#include "Encoding/Muxing/AnimationMuxer.hpp"
#include "Encoding/Muxing/ByteSink.hpp"
#include "Encoding/Muxing/WebPAnimationEncoder.hpp"

#include <memory>

namespace movlark {

// An animated WebP behind the muxer interface. The first frame fixes the canvas size (later
// frames of another size are scaled to it) and writes the file's header; each frame reaches the
// sink once the frame after it has been added, and finish() writes the last one and completes
// the header.
class WebPMuxerAdapter : public AnimationMuxer {
public:
    WebPMuxerAdapter(std::shared_ptr<ByteSink> sink, int64_t loopCount,
                     WebPAnimationEncoder::Quality quality = WebPAnimationEncoder::Quality::defaultQuality());

    // Throws MuxError::encoderFailed when no session can be made (it is tried again with the
    // next frame), when the session is finished, or when the frame cannot be added.
    void append(const Image& image, double delaySeconds) override;
    void finish() override;

    int64_t frameCount() const { return frameCount_; }

private:
    std::shared_ptr<ByteSink> sink_;
    int64_t loopCount_;
    WebPAnimationEncoder::Quality quality_;
    std::unique_ptr<WebPAnimationEncoder::Session> session_;
    int64_t frameCount_ = 0;
};

} // namespace movlark
