/*
 * Chooses the animation muxer for an output format and writes the log line the encoders share for
 * a failed mux. The sink is passed on to the muxer, so a caller that has to close, discard or read
 * it afterwards must keep its own shared pointer.
 */
#include "Encoding/GIFEncoder.hpp"

#include "Encoding/Muxing/APNGMuxer.hpp"
#include "Encoding/Muxing/GIFMuxer.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"
#include "Platform/Log.hpp"

#include <string>

namespace movlark {

std::unique_ptr<AnimationMuxer> GIFEncoder::makeMuxer(OutputFormat format, std::shared_ptr<ByteSink> sink,
                                                      int64_t loopCount, bool frameDiffing,
                                                      int64_t diffTolerance,
                                                      WebPAnimationEncoder::Quality webpQuality) {
    switch (format) {
    case OutputFormat::gif:
        return std::make_unique<GIFMuxer>(std::move(sink), loopCount, frameDiffing, diffTolerance);
    case OutputFormat::webp:
        return std::make_unique<WebPMuxerAdapter>(std::move(sink), loopCount, webpQuality);
    case OutputFormat::apng:
        return std::make_unique<APNGMuxer>(std::move(sink), loopCount);
    case OutputFormat::mp4:
        break;
    }
    // Placed after the switch so that a value matching none of the cases also throws instead of
    // running off the end without a result.
    throw MuxError::unexpectedLayout("mp4 has no animation muxer");
}

void GIFEncoder::logMuxFailure(OutputFormat format, std::string_view description) {
    std::string line = "MovlarkCore: ";
    line += label(format);
    line += " mux failed: ";
    // Appending the view uses its length, so the text need not end in a null character.
    line += description;
    log::error(line);
}

} // namespace movlark
