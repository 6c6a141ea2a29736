#pragma once

#include "Encoding/Muxing/AnimationMuxer.hpp"
#include "Encoding/Muxing/ByteSink.hpp"
#include "Encoding/Muxing/GIFDelayTimeline.hpp"
#include "Encoding/Muxing/ChangedRegion.hpp"
#include "Encoding/Muxing/GIFFrameLayout.hpp"
#include "Encoding/Muxing/SingleImageGIFEncoder.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace movlark {

// Writes an animated GIF89a frame by frame. Each frame becomes a one-image GIF (colour
// reduction and LZW by giflib, SingleImageGIFEncoder) that is taken apart and copied in: the
// first frame's table also serves as the global table, every frame carries its own table as a
// local one, and the muxer adds the header, the looping block, a graphic control extension with
// the frame's delay (disposal "leave in place") and the trailer. Delays are rounded on the
// running time line, at least 2 hundredths each (GIFDelayTimeline): frames that come faster than
// that are dropped, and a delay a later drop lengthens is patched in the sink.
//
// With frame diffing, a frame is written as the rectangle around the pixels that changed since
// the previous frame and are beyond the tolerance of what the viewer shows (the table colour
// drawn there last); the search for them looks only inside the rectangle where the picture
// changed. Inside it, a pixel the picture did not change is transparent, so the viewer keeps
// what it shows, and a changed one is transparent only where what is shown is within the
// tolerance and at least as near to the picture as the frame's table would draw it: a diffed
// frame decodes about as near to the picture as a whole one, and small changes cannot add up
// unseen. Diff frames are written by SingleImageGIFEncoder::encodeDiff, whose LZW writer may take
// a choice a little farther from the picture where that makes the data smaller, and codes its
// data in stretches on the worker pool. A frame where most of the picture changed (estimated from
// a sparse grid of pixels) is written whole instead, as without diffing: there the judging and
// the LZW writer's search cost more time than the few pixels left transparent save. Holds the
// current frame, the frame before it and the picture shown (updated in place), and keeps the diff
// encoder's buffers from frame to frame.
class GIFMuxer : public AnimationMuxer {
public:
    // `loopCount`: total plays, 0 endless; 1, 65535 and negative counts write no looping block.
    GIFMuxer(std::shared_ptr<ByteSink> sink, int64_t loopCount, bool frameDiffing = false,
             int64_t diffTolerance = 0);

    void append(const Image& image, double delaySeconds) override;
    void finish() override;

    // Frames written; fewer than appended when the time line dropped some.
    int64_t frameCount() const { return frameCount_; }

private:
    void writeHeader(const GIFFrameLayout& layout);
    // Overwrites the delay of the frame written last.
    void patchDelay(uint16_t hundredths);
    // The diff frame of `image` against what is shown: its GIF and where it goes. Updates
    // shown_ to what the viewer shows after it.
    std::vector<uint8_t> encodeDiffFrame(const Image& image, ChangedRegion::PixelRegion& region);
    // Brings shown_ up to date with a frame written whole since it was last drawn.
    void drawPendingShown();
    // Whether at least kMostlyChangedNumerator / kMostlyChangedDenominator of the canvas differs
    // from the previous frame, estimated from a sparse grid.
    bool mostlyChanged(const Image& image) const;
    static constexpr int64_t kMostlyChangedNumerator = 1;
    static constexpr int64_t kMostlyChangedDenominator = 2;

    std::shared_ptr<ByteSink> sink_;
    int64_t loopCount_;
    bool frameDiffing_;
    int64_t diffTolerance_;
    std::optional<std::pair<int64_t, int64_t>> canvas_;
    Image previousFrame_;        // the picture of the last frame written
    // BGRA, canvas-wide rows: what a viewer shows after the last frame, unless wholeFrame_ holds
    // a frame written whole since, whose drawing over it is left until a diff frame needs it.
    std::vector<uint8_t> shown_;
    SingleImageGIFEncoder::IndexedFrame wholeFrame_;
    std::unique_ptr<SingleImageGIFEncoder::DiffScratch> scratch_;
    GIFDelayTimeline delays_;
    int64_t lastDelayOffset_ = 0; // where the last frame's delay sits in the sink
    int64_t frameCount_ = 0;
};

} // namespace movlark
