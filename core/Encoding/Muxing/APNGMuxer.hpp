#pragma once

#include "Encoding/Muxing/AnimationMuxer.hpp"
#include "Encoding/Muxing/ByteSink.hpp"
#include "Encoding/Muxing/ChangedRegion.hpp"
#include "Encoding/Muxing/PNGChunk.hpp"
#include "Encoding/Muxing/SingleImagePNGEncoder.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace movlark {

// Writes an animated PNG frame by frame. Each frame is brought to the first frame's layout (RGB
// when the first frame is opaque, RGBA otherwise), written as a one-image PNG (SingleImagePNGEncoder) and
// re-chunked: the first frame's IHDR and colour-profile chunks open the file, then an acTL whose
// frame count finish() patches in, then per frame an fcTL and the image data (IDAT for the first
// frame, fdAT behind a sequence number for the others), then IEND. After the first frame each
// frame is written as the rectangle holding its changed pixels (exact comparison, dispose none,
// blend source), so the pictures stay lossless.
//
// Finding a frame's rectangle and compressing it is the bulk of the work and depends only on the
// frame and the one before it, so frames are gathered into batches whose PNGs are made together
// on the shared worker pool; the batch is then written in order. A batch is written when it is
// full, before an encoded frame and by finish(), so a failure in a frame's compression surfaces
// at one of those calls; the compression runs under the caller's task, so cancelling it stops a
// batch with CancellationError there. At most one batch of frames (shared, not copied) and their PNGs are
// held; the file's bytes do not depend on the batch size.
class APNGMuxer : public AnimationMuxer {
public:
    // `loopCount`: total plays, 0 endless; negative counts play once, counts beyond 32 bits are
    // clamped to 2^32 − 1 plays. `batchFrames`: frames compressed together (0 counts as 1, which
    // compresses each frame on the calling thread as it is appended).
    APNGMuxer(std::shared_ptr<ByteSink> sink, int64_t loopCount,
              std::size_t batchFrames = defaultBatchFrames());

    void append(const Image& image, double delaySeconds) override;
    void finish() override;

    // Adds a frame that is already a complete PNG of `width` × `height` pixels, written whole:
    // the second half of append(), open for frames encoded elsewhere. Throws MuxError for PNGs the file
    // cannot take (no IHDR, indexed colour, unknown critical chunks, colour-profile chunks that differ from
    // the first frame's, no IDAT).
    void appendEncoded(std::span<const uint8_t> png, int64_t width, int64_t height, double delaySeconds);

    // Frames written to the sink so far (a batch not yet written is not counted).
    uint32_t frameCount() const { return frameCount_; }

    // About two frames per core, at most 16 (the decode-ahead depth).
    static std::size_t defaultBatchFrames();

private:
    struct PendingFrame {
        Image image;
        Image previous; // null for a frame written whole
        double delaySeconds = 0;
        // Filled by the batch's compression:
        ChangedRegion::PixelRegion region;
        std::vector<uint8_t> png;
    };

    void compress(PendingFrame& frame) const;
    void flushPending();
    void writeChunk(std::string_view type, std::span<const uint8_t> payload);
    void writeHeader(const PNGChunk& ihdr);
    void writeFrame(std::span<const uint8_t> png, const ChangedRegion::PixelRegion& region,
                    double delaySeconds);
    void writeFrameControl(const ChangedRegion::PixelRegion& region, double delaySeconds);

    std::shared_ptr<ByteSink> sink_;
    int64_t loopCount_;
    std::size_t batchFrames_;
    std::vector<PendingFrame> pending_; // appended, not yet compressed and written
    std::optional<std::pair<int64_t, int64_t>> canvas_;
    std::optional<SingleImagePNGEncoder::Layout> canonicalLayout_;
    std::vector<PNGChunk> carriedAncillary_;
    uint32_t sequence_ = 0;
    uint32_t frameCount_ = 0;
    std::optional<int64_t> actlOffset_;
    Image previous_; // the last frame given to append, for the next frame's changed rectangle
};

} // namespace movlark
