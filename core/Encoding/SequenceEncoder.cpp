/*
 * Encodes a list of frames into one file, through the video encoder for MP4 and through a muxer
 * for the other formats. The muxer path has a fixed order: open the sink, prepare the palettes,
 * append the frames, finish the muxer, close the sink. A standard exception while muxing discards
 * the sink and becomes EncodingFailure, while errors from opening, the palette pass or closing
 * reach the caller as they are.
 */
#include "Encoding/SequenceEncoder.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Encoding/DecodeAheadWindow.hpp"
#include "Encoding/FrameRateEstimator.hpp"
#include "Encoding/Muxing/APNGMuxer.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/GIFMuxer.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Platform/Log.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>

namespace movlark {
namespace {

std::unique_ptr<AnimationMuxer> makeMuxer(OutputFormat format, std::shared_ptr<ByteSink> sink,
                                          int64_t loopCount, bool frameDiffing) {
    switch (format) {
    case OutputFormat::gif:
        return std::make_unique<GIFMuxer>(std::move(sink), loopCount, frameDiffing, 0);
    case OutputFormat::webp:
        return std::make_unique<WebPMuxerAdapter>(std::move(sink), loopCount,
                                                  WebPAnimationEncoder::Quality::defaultQuality());
    case OutputFormat::apng:
    // encode() sends MP4 to encodeMP4 before a muxer is made, so this case only completes the
    // switch.
    case OutputFormat::mp4:
        break;
    }
    return std::make_unique<APNGMuxer>(std::move(sink), loopCount);
}

int64_t encodeMP4(const FrameList& frames, const std::filesystem::path& to, std::optional<int64_t> fps,
                  const GIFEncoder::PhaseProgress& progress) {
    // Clamped before the narrowing cast: a rate of 5000000000 becomes 2147483647 instead of
    // wrapping to an unrelated number.
    const int rate = fps ? static_cast<int>(std::clamp<int64_t>(*fps, std::numeric_limits<int>::min(),
                                                                std::numeric_limits<int>::max()))
                         : FrameRateEstimator::nominalFPS(frames, 30);
    VideoEncoder::Progress encodeProgress;
    // Calling an empty std::function throws, so without a progress callback encodeProgress stays
    // empty too. The lambda holds progress by reference and must not outlive this call.
    if (progress)
        encodeProgress = [&progress](int done, int total) { progress(RenderPhase::encode, done, total); };
    if (!VideoEncoder::encode(frames, rate, {}, to, encodeProgress))
        throw SequenceEncoder::EncodingFailure(OutputFormat::mp4);
    std::error_code error;
    const auto size = std::filesystem::file_size(to, error);
    // The encode has succeeded by now, so a size that cannot be read is returned as 0 rather than
    // thrown.
    return error ? 0 : static_cast<int64_t>(size);
}

} // namespace

SequenceEncoder::EncodingFailure::EncodingFailure(OutputFormat format)
    : format_(format), text_("EncodingFailure(" + std::string(rawValue(format)) + ")") {}

int64_t SequenceEncoder::encode(const FrameList& frames, OutputFormat format, const std::filesystem::path& to,
                                int64_t loopCount, PaletteStrategy paletteStrategy, bool frameDiffing,
                                std::optional<int64_t> fps, const GIFEncoder::PhaseProgress& progress) {
    if (format == OutputFormat::mp4) return encodeMP4(frames, to, fps, progress);

    // The part file is created before the palette pass, so a destination that cannot be written
    // fails before the work; the destination changes only at the final close.
    std::shared_ptr<FileByteSink> sink;
    try {
        sink = std::make_shared<FileByteSink>(to);
    } catch (const MuxError& error) {
        // Returns normally when nothing is nested, and the MuxError itself then goes on through
        // the throw below.
        std::rethrow_if_nested(error); // the file system's error, as it stands
        throw;
    }

    // Palettes for GIF without frame diffing; the other formats take the frames as they are.
    GIFEncoder::PalettePassResult prepared =
        GIFEncoder::palettePass(frames, paletteStrategy, frameDiffing, format, progress);
    if (prepared.frames.empty()) throw EncodingFailure(format);

    try {
        // Takes frameDiffing from the palette pass's result, not from the argument, so that the
        // muxer agrees with the frames the pass prepared.
        const auto muxer = makeMuxer(format, sink, loopCount, prepared.frameDiffing);
        const auto total = static_cast<int64_t>(prepared.frames.size());
        const std::unique_ptr<DecodeAheadWindow> ahead = DecodeAheadWindow::forList(prepared.frames);
        for (int64_t i = 0; i < total; ++i) {
            CurrentTask::checkCancelled();
            const auto index = static_cast<std::size_t>(i);
            // The window has no index and hands out images in list order, so next() must run
            // exactly once per turn to stay in step with delay(index). Without a window the image
            // is read by index.
            muxer->append(ahead ? ahead->next() : prepared.frames.image(index), prepared.frames.delay(index));
            // The pass's own callback replaces progress, so no frame is reported twice.
            if (prepared.onEncode)
                prepared.onEncode(i + 1, total);
            else if (progress)
                progress(RenderPhase::encode, i + 1, total);
        }
        CurrentTask::checkCancelled();
        muxer->finish();
    } catch (const std::exception& error) {
        sink->discard();
        log::error("MovlarkCore: " + std::string(label(format)) + " mux failed: " + error.what());
        throw EncodingFailure(format);
    }
    const int64_t size = sink->offset();
    // Outside the try block, so that a file system error here is not turned into EncodingFailure.
    sink->close(); // a failed flush or rename is thrown as it is
    return size;
}

} // namespace movlark
