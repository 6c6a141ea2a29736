// The write operations of GIFEditor: the common write step through the muxers.
#include "Editing/GIFEditor.hpp"

#include "Encoding/Muxing/APNGMuxer.hpp"
#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/GIFMuxer.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/Log.hpp"

#include <exception>
#include <memory>
#include <string>

namespace movlark {

namespace {

// The sink is shared because write still closes or discards it after the muxer has used it.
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
        // MP4 leaves the switch for the throw below instead of returning null, so write can use
        // the muxer without testing it.
        break;
    }
    throw MuxError::unexpectedLayout("mp4 has no animation muxer");
}

} // namespace

// A std::exception from any step, be it the MP4 refusal, a frame that cannot be read or the final
// close, ends in the one handler below, which turns it into false.
bool GIFEditor::write(const std::optional<FrameList>& frames, OutputFormat format, int64_t loopCount,
                      const std::filesystem::path& to) {
    if (!frames || frames->empty()) return false;
    // Declared outside the try so that the handler can reach it; it stays null when the sink's
    // constructor throws, hence the test before discard.
    std::shared_ptr<FileByteSink> sink;
    try {
        sink = std::make_shared<FileByteSink>(to);
        std::unique_ptr<AnimationMuxer> muxer = makeMuxer(format, sink, loopCount);
        // One frame at a time, in order: a list that decodes on demand reads forward fastest, and
        // only the frame being muxed (and what the list caches) is in memory.
        const std::size_t count = frames->size();
        for (std::size_t i = 0; i < count; ++i) {
            CurrentTask::checkCancelled();
            const ProcessedFrame frame = frames->frame(i);
            // Requested before the current frame is muxed; the bound keeps the index inside the
            // list on the last frame.
            if (i + 1 < count) frames->prefetch(i + 1);
            muxer->append(frame.image, frame.delay);
        }
        // The last point at which a cancellation still leaves the destination as it was.
        CurrentTask::checkCancelled();
        // The muxer must finish before the sink closes, since finishing may still write to it.
        muxer->finish();
        sink->close();
        return true;
    } catch (const std::exception& error) {
        if (sink) sink->discard();
        log::error("MovlarkCore: " + std::string(label(format)) +
                   " mux failed: " + describeWithCauses(error));
        return false;
    }
}

// An edit that gives none, such as a range covering every frame, makes write return false before a
// sink is opened. The other wrappers rely on this too.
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

bool GIFEditor::writeAppending(const FrameList& newFrames, const GIFFile& file, OutputFormat format,
                               int64_t loopCount, const std::filesystem::path& to) {
    // The file's own size is the canvas, so its frames stay as they are and only the new ones are
    // fitted.
    return write(appending(newFrames, file.frames, file.pixelWidth, file.pixelHeight), format, loopCount, to);
}

bool GIFEditor::writeCropped(const GIFFile& file, const Rect& cropRect, OutputFormat format,
                             int64_t loopCount, const std::filesystem::path& to) {
    // The frames of a decoded file fill its canvas: a rectangle that leaves nothing of the canvas,
    // or all of it, is refused here rather than by the first frame read.
    if (file.pixelWidth > 0 && file.pixelHeight > 0) {
        const Rect clamped = cropRect.intersection(Rect{0, 0, 1, 1});
        // An empty intersection is not refused here: it falls through to croppedFrames, which
        // gives none for it, so write returns false.
        if (clamped.width > 0 && clamped.height > 0) {
            const std::optional<PixelBox> box = cropBox(clamped, file.pixelWidth, file.pixelHeight);
            // Compared in pixels because rounding can restore the full size: a width of 0.9999 on
            // a 1280-pixel canvas is 1279.87, which rounds to 1280 and cuts nothing.
            if (!box || (box->x == 0 && box->y == 0 && box->width == file.pixelWidth &&
                         box->height == file.pixelHeight))
                return false;
        }
    }
    return write(croppedFrames(file.frames, cropRect), format, loopCount, to);
}

} // namespace movlark
