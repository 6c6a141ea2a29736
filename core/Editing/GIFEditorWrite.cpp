// The write operations of GIFEditor: the common write step through the muxers.
#include "Editing/GIFEditor.hpp"

#include "Concurrency/CurrentTask.hpp"
#include "Encoding/Muxing/APNGMuxer.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/GIFMuxer.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"
#include "Platform/Log.hpp"

#include <exception>
#include <memory>
#include <string>

namespace movlark {

namespace {

std::unique_ptr<AnimationMuxer> makeMuxer(OutputFormat format, const std::shared_ptr<ByteSink>& sink,
                                          int64_t loopCount) {
    switch (format) {
    case OutputFormat::gif:
        return std::make_unique<GIFMuxer>(sink, loopCount, /*frameDiffing=*/false,
                                          /*diffTolerance=*/0);
    case OutputFormat::webp:
        return std::make_unique<WebPMuxerAdapter>(sink, loopCount,
                                                  WebPAnimationEncoder::Quality::defaultQuality());
    case OutputFormat::apng:
        return std::make_unique<APNGMuxer>(sink, loopCount);
    case OutputFormat::mp4:
        break;
    }
    throw MuxError::unexpectedLayout("mp4 has no animation muxer");
}

} // namespace

bool GIFEditor::write(const std::optional<std::vector<ProcessedFrame>>& frames, OutputFormat format,
                      int64_t loopCount, const std::filesystem::path& to) {
    if (!frames || frames->empty()) return false;
    std::shared_ptr<FileByteSink> sink;
    try {
        sink = std::make_shared<FileByteSink>(to);
        std::unique_ptr<AnimationMuxer> muxer = makeMuxer(format, sink, loopCount);
        for (const ProcessedFrame& frame : *frames) {
            CurrentTask::checkCancelled();
            muxer->append(frame.image, frame.delay);
        }
        CurrentTask::checkCancelled();
        muxer->finish();
        sink->close();
        return true;
    } catch (const std::exception& error) {
        if (sink) sink->discard();
        log::error("MovlarkCore: " + std::string(label(format)) + " mux failed: " + error.what());
        return false;
    }
}

bool GIFEditor::writeTrimmed(const GIFFile& file, ClosedRange keeping, OutputFormat format, int64_t loopCount,
                             const std::filesystem::path& to) {
    return write(trimmedFrames(file.frames, keeping), format, loopCount, to);
}

bool GIFEditor::writeRemoving(const GIFFile& file, const std::set<int64_t>& removing, OutputFormat format,
                              int64_t loopCount, const std::filesystem::path& to) {
    return write(removingFrames(file.frames, removing), format, loopCount, to);
}

bool GIFEditor::writeRemovingRanges(const GIFFile& file, const std::vector<ClosedRange>& ranges,
                                    OutputFormat format, int64_t loopCount, const std::filesystem::path& to) {
    return write(removingRanges(file.frames, ranges), format, loopCount, to);
}

bool GIFEditor::writeAppending(const std::vector<ProcessedFrame>& newFrames, const GIFFile& file,
                               OutputFormat format, int64_t loopCount, const std::filesystem::path& to) {
    return write(appending(newFrames, file.frames, file.pixelWidth, file.pixelHeight), format, loopCount, to);
}

bool GIFEditor::writeCropped(const GIFFile& file, const Rect& cropRect, OutputFormat format,
                             int64_t loopCount, const std::filesystem::path& to) {
    return write(croppedFrames(file.frames, cropRect), format, loopCount, to);
}

} // namespace movlark
