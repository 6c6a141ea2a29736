#pragma once

#include "Platform/AnimatedImageSource.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace movlark {

// GIF87a/GIF89a through giflib, which only parses the byte stream and expands the LZW data;
// the compositing is ours and follows the GIF89a display model:
// - the canvas is the logical screen (or the first image's extent when the screen says 0),
//   transparent before the first image;
// - each image is drawn at its position, clipped to the canvas, its transparent index leaving
//   the canvas as it was; local colour tables take precedence over the global one;
// - interlaced images are put back in row order;
// - before the next image, the previous one's rectangle is disposed of by its disposal method:
//   0 and 1 keep it, 2 clears it to transparent (as browsers do, rather than to the background
//   colour), 3 restores what was under it.
// Opening scans the record structure once (no LZW decoding), so count() and the delays are
// known before any pixel is decoded.
//
// Reading in order runs ahead in batches: the LZW data of the next few images is expanded on
// several threads at once (each with its own giflib handle), and then the same threads draw the
// batch in horizontal bands of the canvas, each band through every image in order. Skipping forward to a later
// image expands the images in between the same way. The threads are started with the first
// batch and stay until the source goes; a batch is done when imageAt() returns.
class GIFImageSource final : public AnimatedImageSource {
public:
    static bool hasSignature(std::span<const uint8_t> bytes);
    // Null when the header does not parse.
    static std::unique_ptr<GIFImageSource> open(std::span<const uint8_t> bytes, const Options& options);
    ~GIFImageSource() override;

    AnimatedImageFormat format() const override { return AnimatedImageFormat::gif; }
    std::int64_t canvasWidth() const override { return canvasWidth_; }
    std::int64_t canvasHeight() const override { return canvasHeight_; }
    std::size_t count() const override { return records_.size() + imagesBeyond_; }
    Image imageAt(std::size_t index) override;
    std::optional<AnimatedImageProperties> propertiesAt(std::size_t index) const override;
    // The canvas and each image's own size (an image may reach far past the canvas).
    bool withinPictureLimit() const override;
    // LZW data is expanded at the image's full width, for every row up to the last one that
    // lands on the canvas (all rows of an interlaced image); images off the canvas cost nothing.
    std::uint64_t decodedPixelCount() const override;
    std::uint64_t largestImagePixelCount() const override;

    std::size_t nextImage() const override { return nextIndex_; }
    bool reachesWithoutRewind(std::size_t index) const override;
    void drawUpTo(std::size_t next) override;
    void saveState(std::vector<std::uint8_t>& state) const override;
    bool restoreState(std::span<const std::uint8_t> state) override;

    // One image record as the scan found it.
    struct Record {
        std::size_t descriptorOffset = 0; // the 0x2C separator
        int left = 0, top = 0, width = 0, height = 0;
        bool interlaced = false;
        bool hasControl = false; // a graphic control extension preceded the image
        int disposal = 0;
        int transparentIndex = -1;
        int delayCentiseconds = 0;
    };

    // The pixels of one image that land on the canvas, as palette indexes, with the colours
    // they stand for (0xAARRGGBB, transparent index marked by `transparentIndex`).
    struct Raster {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // canvas rectangle covered, clipped
        std::vector<uint8_t> indices;       // (x1 - x0) × (y1 - y0), rows top to bottom
        std::array<uint32_t, 256> colors{};
        int transparentIndex = -1;
        // The rows as the data holds them, for an interlaced image or one cut by the canvas's
        // edges; kept with the raster so that images do not each allocate their own.
        std::vector<uint8_t> stream;
    };

private:
    GIFImageSource(std::span<const uint8_t> bytes, const Options& options);
    bool decodeRaster(const Record& record, Raster& raster) const;
    bool ensureCanvas();
    void rewind();
    // Draws the images before `next`, rewinding first when the canvas is past them.
    void catchUp(std::size_t next);
    // Draws image `index` from its raster (decoded by the caller, `decoded` saying whether that
    // worked) and moves on; true when it was drawn.
    bool advance(std::size_t index, const Raster& raster, bool decoded);
    struct Disposal;
    // The drawing of one image restricted to the canvas rows [rowBegin, rowEnd): the disposal
    // `pending` asks for, the save of what the image covers when it is to be restored, and the
    // image. `pending` then holds this image's disposal; its `saved` holds only the band's rows.
    void composeRows(const Record& record, const Raster& raster, Disposal& pending, int rowBegin, int rowEnd);
    // Decodes and draws image `index` on this thread.
    bool advance(std::size_t index);
    Image snapshot(std::vector<uint8_t> pixels) const;
    // Decodes `count` images from `first` on in parallel and draws them, keeping their
    // pictures when `keep` (else they are only drawn, to get past them).
    void drawInParallel(std::size_t first, std::size_t count, bool keep);
    // The images from `first` on, kept for the requests that follow.
    void runAhead(std::size_t first);
    std::size_t batchSize() const;

    struct Disposal {
        int method = 0;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // Method 3: the rectangle before the image was drawn (drawn in bands: the band's rows of it).
        std::vector<uint32_t> saved;
    };

    std::span<const uint8_t> bytes_;
    Options options_;
    std::int64_t canvasWidth_ = 0;
    std::int64_t canvasHeight_ = 0;
    std::vector<Record> records_;
    std::size_t imagesBeyond_ = 0; // 1 when the walk stopped at an image past Options::maxImages

    std::vector<uint32_t> canvas_; // BGRA in memory (0xAARRGGBB little-endian), opaque or 0
    std::size_t nextIndex_ = 0;    // the image the canvas is ready for
    Disposal pending_;
    Raster raster_;                    // reused between images drawn one at a time
    std::vector<Raster> batchRasters_; // and between batches
    std::optional<std::size_t> lastRequested_;
    // Pictures drawn ahead of the requests, in index order; an image that failed has none.
    std::vector<std::pair<std::size_t, Image>> ahead_;
    class Helpers;
    std::unique_ptr<Helpers> helpers_; // the threads that work on batches beside the caller
};

} // namespace movlark
