/*
 * Encodes frames that are already decoded, either into bytes in memory or into a file. The two
 * forms without a palette strategy run muxFrames, which lets errors escape, and turn whatever it
 * throws into a log line and an empty or false result. The palette forms run palettePass first and
 * hand its frames, diffing choice and progress callback to those two. The form for plain images
 * gives each one the same delay and then takes the in-memory route.
 */
#include "Encoding/GIFEncoder.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/MemoryByteSink.hpp"
#include "Platform/ExceptionText.hpp"

#include <algorithm>
#include <exception>

namespace movlark {

namespace {

// Appends every frame with its own delay and finishes, checking for cancellation before each
// frame and before finishing. Any error (cancellation included) is thrown.
void muxFrames(const std::vector<ProcessedFrame>& frames, OutputFormat format, std::shared_ptr<ByteSink> sink,
               int64_t loopCount, bool frameDiffing, const GIFEncoder::Progress& progress) {
    // Moving the sink gives up only this function's reference; the callers hold their own, which
    // they need once the muxer is destroyed on return.
    auto muxer = GIFEncoder::makeMuxer(format, std::move(sink), loopCount, frameDiffing, 0,
                                       WebPAnimationEncoder::Quality::defaultQuality());
    const auto total = static_cast<int64_t>(frames.size());
    for (int64_t i = 0; i < total; ++i) {
        CurrentTask::checkCancelled();
        const ProcessedFrame& frame = frames[static_cast<std::size_t>(i)];
        muxer->append(frame.image, frame.delay);
        // Reported after the append, counting from 1, so three frames give (1, 3), (2, 3), (3, 3).
        // An exception thrown by the callback ends the encode like a muxer error.
        if (progress) progress(i + 1, total);
    }
    // Catches a cancellation that arrived during the last append, before the muxer completes the
    // output.
    CurrentTask::checkCancelled();
    muxer->finish();
}

} // namespace

std::optional<std::vector<uint8_t>> GIFEncoder::encode(const std::vector<ProcessedFrame>& frames,
                                                       int64_t loopCount, bool frameDiffing,
                                                       OutputFormat format, const Progress& progress) {
    if (frames.empty()) return std::nullopt;
    auto sink = std::make_shared<MemoryByteSink>();
    try {
        muxFrames(frames, format, sink, loopCount, frameDiffing, progress);
    } catch (...) {
        // Drops the partial output; the bytes are handed out only after muxFrames has finished
        // without an error.
        sink->clear();
        logMuxFailure(format, describeCurrentException());
        return std::nullopt;
    }
    return sink->takeData();
}

bool GIFEncoder::encodeToFile(const std::vector<ProcessedFrame>& frames, int64_t loopCount, bool frameDiffing,
                              OutputFormat format, const std::filesystem::path& toFileURL,
                              const Progress& progress) {
    // Tested before the sink exists, so an empty list never opens anything at the destination.
    if (frames.empty()) return false;
    std::shared_ptr<FileByteSink> sink;
    try {
        // Has its own try block because a constructor that throws leaves no sink to discard,
        // unlike a failure further down.
        sink = std::make_shared<FileByteSink>(toFileURL);
    } catch (...) {
        logMuxFailure(format, describeCurrentException());
        return false;
    }
    try {
        muxFrames(frames, format, sink, loopCount, frameDiffing, progress);
        // Stays inside the try block so that a failure while closing also discards the output and
        // returns false.
        sink->close();
    } catch (...) {
        sink->discard();
        logMuxFailure(format, describeCurrentException());
        return false;
    }
    return true;
}

std::optional<std::vector<uint8_t>> GIFEncoder::encode(const std::vector<ProcessedFrame>& frames,
                                                       int64_t loopCount, PaletteStrategy paletteStrategy,
                                                       bool frameDiffing, OutputFormat format,
                                                       const PhaseProgress& progress) {
    PalettePassResult pass = palettePass(frames, paletteStrategy, frameDiffing, format, progress);
    // The diffing flag comes from the pass, not from the argument: the pass switches it off for
    // formats other than GIF.
    return encode(pass.frames.materialize(), loopCount, pass.frameDiffing, format, pass.onEncode);
}

bool GIFEncoder::encodeToFile(const std::vector<ProcessedFrame>& frames, int64_t loopCount,
                              PaletteStrategy paletteStrategy, bool frameDiffing, OutputFormat format,
                              const std::filesystem::path& toFileURL, const PhaseProgress& progress) {
    PalettePassResult pass = palettePass(frames, paletteStrategy, frameDiffing, format, progress);
    return encodeToFile(pass.frames.materialize(), loopCount, pass.frameDiffing, format, toFileURL,
                        pass.onEncode);
}

std::optional<std::vector<uint8_t>> GIFEncoder::encode(const std::vector<Image>& frames, int fps,
                                                       int64_t loopCount, bool frameDiffing,
                                                       OutputFormat format) {
    // Rates below 1 count as 1, which avoids dividing by zero and limits the delay to one second;
    // 20 fps gives 0.05 s.
    const double delay = 1.0 / std::max(fps, 1);
    std::vector<ProcessedFrame> processed;
    processed.reserve(frames.size());
    for (const Image& image : frames)
        processed.push_back({image, delay, std::nullopt});
    return encode(processed, loopCount, frameDiffing, format, Progress{});
}

} // namespace movlark
