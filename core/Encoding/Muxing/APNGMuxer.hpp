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
// when the first frame is opaque, RGBA otherwise), written as a one-image PNG by libpng and
// re-chunked: the first frame's IHDR and colour-profile chunks open the file, then an acTL whose
// frame count finish() patches in, then per frame an fcTL and the image data (IDAT for the first
// frame, fdAT behind a sequence number for the others), then IEND. After the first frame each
// frame is written as the rectangle holding its changed pixels (exact comparison, dispose none,
// blend source), so the pictures stay lossless. Only the current and previous frames and the
// current frame's PNG are held; everything else goes to the sink at once.
class APNGMuxer : public AnimationMuxer {
public:
    // `loopCount`: total plays, 0 endless; negative counts play once, counts beyond 32 bits are
    // clamped to 2^32 − 1 plays.
    APNGMuxer(std::shared_ptr<ByteSink> sink, int64_t loopCount);

    void append(const Image& image, double delaySeconds) override;
    void finish() override;

    // Adds a frame that is already a complete PNG of `width` × `height` pixels, written whole:
    // the second half of append(), open for frames encoded elsewhere. Throws MuxError for PNGs the file
    // cannot take (no IHDR, indexed colour, unknown critical chunks, colour-profile chunks that differ from
    // the first frame's, no IDAT).
    void appendEncoded(std::span<const uint8_t> png, int64_t width, int64_t height, double delaySeconds);

    uint32_t frameCount() const { return frameCount_; }

private:
    void writeChunk(std::string_view type, std::span<const uint8_t> payload);
    void writeHeader(const PNGChunk& ihdr);
    void writeFrame(std::span<const uint8_t> png, const ChangedRegion::PixelRegion& region,
                    double delaySeconds);
    void writeFrameControl(const ChangedRegion::PixelRegion& region, double delaySeconds);

    std::shared_ptr<ByteSink> sink_;
    int64_t loopCount_;
    std::optional<std::pair<int64_t, int64_t>> canvas_;
    std::optional<SingleImagePNGEncoder::Layout> canonicalLayout_;
    std::vector<PNGChunk> carriedAncillary_;
    uint32_t sequence_ = 0;
    uint32_t frameCount_ = 0;
    std::optional<int64_t> actlOffset_;
    Image previous_; // the last frame given to append, for the next frame's changed rectangle
};

} // namespace movlark
