#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Types/FrameList.hpp"
#include "Types/GIFFile.hpp"
#include "Types/Geometry.hpp"
#include "Types/ProcessedFrame.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace movlark {

// Non-destructive edits of a decoded animation, in two layers:
// - frame operations: pure functions from a frame list to the edited list, or none when the
//   edit would change nothing or cannot be done. They decode nothing: the result shares the
//   input's backing and reads (and crops or fits) each picture only when that frame is read, so
//   editing a long file costs no more memory than playing it;
// - write operations: apply a frame operation to a GIFFile's frames and write the result as a
//   new animated file through the muxers, into a part file beside the destination that replaces
//   it once complete (the destination may be the file that was edited); true only when the file
//   was written completely. The frames are read once each, in order, one at a time. Failures are
//   logged ("MovlarkCore: <label> mux failed: <error>"), remove the part file and leave the
//   destination as it was. MP4 is not a write format.
// Every surviving frame keeps its delay and source timestamp; only pictures and the list change.
// Trimming and deleting share the surviving pictures with the input (no pixel copies).
//
// Synchronous and stateless: any thread, several calls at once, each with its own destination.
// The write operations test the calling task's cancellation before each frame and before
// finishing (a cancelled write returns false).
struct GIFEditor {
    // A closed range of frame indexes (both ends included); 0-based.
    struct ClosedRange {
        int64_t lower = 0;
        int64_t upper = 0;
    };

    // The frames inside `keeping` (clamped to the list); none when the list is empty, the
    // clamped range is empty or reversed, or it covers every frame.
    static std::optional<FrameList> trimmedFrames(const FrameList& frames, ClosedRange keeping);
    // The frames whose index is not in `at` (indexes outside the list are ignored); none when
    // nothing valid is deleted or every frame would go.
    static std::optional<FrameList> removingFrames(const FrameList& frames, const std::set<int64_t>& at);
    // The frames outside all the ranges (each clamped to the list); as removingFrames.
    static std::optional<FrameList> removingRanges(const FrameList& frames,
                                                   const std::vector<ClosedRange>& ranges);
    // `baseFrames` followed by `newFrames` fitted to canvasWidth × canvasHeight pixels: a picture
    // of another size is scaled (up or down) to fit, keeping its aspect ratio, centred on opaque
    // black. None when the canvas is not positive or beyond PictureLimit, or there are no new
    // frames.
    static std::optional<FrameList> appending(const FrameList& newFrames, const FrameList& baseFrames,
                                              int64_t canvasWidth, int64_t canvasHeight);
    // Every frame cut to `to`, a rectangle normalised to the picture ((0, 0) top-left, (1, 1)
    // bottom-right; each frame by its own size; the parts outside the unit square are dropped).
    // None when the list is empty, a corner of the rectangle is not a finite number, the
    // rectangle misses the unit square, keeps every pixel of the frames in memory (to the pixel: one
    // pixel of a 1280-pixel frame is cut), or leaves no pixel
    // of a frame whose picture is in memory. A frame read from a file is measured when it is read:
    // if the rectangle leaves no pixel of it, reading it throws std::runtime_error (a write then
    // fails) — writeCropped checks the file's canvas beforehand, so that is no file of ours.
    static std::optional<FrameList> croppedFrames(const FrameList& frames, const Rect& to);

    static bool writeTrimmed(const GIFFile& file, ClosedRange keeping, OutputFormat format, int64_t loopCount,
                             const std::filesystem::path& to);
    static bool writeRemoving(const GIFFile& file, const std::set<int64_t>& removing, OutputFormat format,
                              int64_t loopCount, const std::filesystem::path& to);
    static bool writeRemovingRanges(const GIFFile& file, const std::vector<ClosedRange>& ranges,
                                    OutputFormat format, int64_t loopCount, const std::filesystem::path& to);
    // Appends `newFrames` to `file`'s frames, fitted to the file's pixelWidth × pixelHeight.
    static bool writeAppending(const FrameList& newFrames, const GIFFile& file, OutputFormat format,
                               int64_t loopCount, const std::filesystem::path& to);
    // Also false without a file when the rectangle leaves no pixel of the file's canvas.
    static bool writeCropped(const GIFFile& file, const Rect& cropRect, OutputFormat format,
                             int64_t loopCount, const std::filesystem::path& to);

    // The common write step: false without touching the destination when `frames` is none or
    // empty; otherwise streams the frames through the format's muxer into a part file and moves it
    // onto the destination.
    static bool write(const std::optional<FrameList>& frames, OutputFormat format, int64_t loopCount,
                      const std::filesystem::path& to);

private:
    // The pixel rectangle a normalised crop rectangle (already clamped to the unit square, as
    // croppedFrames clamps it) cuts from a width × height picture; none when it leaves no pixel.
    struct PixelBox {
        int x = 0, y = 0, width = 0, height = 0;
    };
    static std::optional<PixelBox> cropBox(const Rect& clamped, int64_t width, int64_t height);
};

} // namespace movlark
