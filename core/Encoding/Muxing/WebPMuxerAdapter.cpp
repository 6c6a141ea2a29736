/*
 * Feeds images to an encoder session sized by the first one, and turns each failure the session
 * reports into a thrown MuxError.
 */
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"

#include "Encoding/Muxing/MuxError.hpp"

namespace movlark {

WebPMuxerAdapter::WebPMuxerAdapter(std::shared_ptr<ByteSink> sink, int64_t loopCount,
                                   WebPAnimationEncoder::Quality quality)
    : sink_(std::move(sink)), loopCount_(loopCount), quality_(quality) {}

void WebPMuxerAdapter::append(const Image& image, double delaySeconds) {
    if (!session_) {
        session_ = WebPAnimationEncoder::Session::create(image.width(), image.height(), loopCount_, quality_, sink_);
        if (!session_) throw MuxError::encoderFailed();
    }
    if (session_->finished()) throw MuxError::encoderFailed();
    if (!session_->addFrame(image)) throw MuxError::encoderFailed();
    // Reached only when the frame was accepted, so a rejected one adds neither delay nor count.
    session_->addElapsed(delaySeconds);
    ++frameCount_;
}

void WebPMuxerAdapter::finish() {
    // Must come first: without an appended frame, `session_` may still be null.
    if (frameCount_ == 0) throw MuxError::noFramesAppended();
    if (!session_->finish()) throw MuxError::encoderFailed();
}

} // namespace movlark
