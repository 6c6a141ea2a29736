#pragma once

#include "Platform/AnimatedImageSource.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace movlark {

// Animated PNG: our own chunk reader finds the frame control chunks and each frame's data;
// every frame is rebuilt as a plain PNG (the file's header with the frame's size, its palette
// and transparency chunks, the frame's data as IDAT) and decoded by libpng. Compositing
// follows the APNG model: the canvas starts transparent; each frame is drawn at its offset
// with its blend operation (source replaces, over composites), and afterwards its region is
// disposed of by its dispose operation (none, clear to transparent, restore the previous
// contents) before the next frame is drawn.
//
// A PNG without animation control (or whose animation chunks are unusable) is a still image:
// open() hands it to StillImageSource. Colour-management chunks (gAMA, cHRM, sRGB, iCCP) are
// not applied, like the other formats this system reads.
class APNGImageSource final : public AnimatedImageSource {
public:
    static bool hasSignature(std::span<const uint8_t> bytes);
    // An APNGImageSource for an animated PNG, a still source for a plain PNG, null when the
    // signature or the header chunk is broken.
    static std::unique_ptr<AnimatedImageSource> open(std::span<const uint8_t> bytes, const Options& options);
    ~APNGImageSource() override;

    AnimatedImageFormat format() const override { return AnimatedImageFormat::png; }
    std::int64_t canvasWidth() const override { return canvasWidth_; }
    std::int64_t canvasHeight() const override { return canvasHeight_; }
    std::size_t count() const override { return frames_.size() + framesBeyond_; }
    Image imageAt(std::size_t index) override;
    std::optional<AnimatedImageProperties> propertiesAt(std::size_t index) const override;
    std::string whyImageFails(std::size_t index) const override;

    std::size_t nextImage() const override { return nextIndex_; }
    void drawUpTo(std::size_t next) override;
    void saveState(std::vector<std::uint8_t>& state) const override;
    bool restoreState(std::span<const std::uint8_t> state) override;

    // One frame as the frame control chunk describes it.
    struct Frame {
        bool controlled = false; // described by a frame control chunk (not a plain PNG's image)
        bool valid = false;      // control chunk intact and the region inside the canvas
        std::uint32_t width = 0, height = 0, x = 0, y = 0;
        std::uint16_t delayNumerator = 0, delayDenominator = 0;
        std::uint8_t disposeOp = 0, blendOp = 0;
        bool imageData = false; // its data is the IDAT chunks (the default image), else fdAT
        // The chunks from the first of the frame's data chunks to the end of its last (others
        // may lie between): the zlib stream's pieces. Empty when it has none.
        std::size_t dataBegin = 0, dataEnd = 0;
    };

private:
    APNGImageSource(std::span<const uint8_t> bytes, const Options& options);
    // The frame's pixels, BGRA premultiplied, tightly packed; empty when it does not decode.
    std::vector<uint8_t> decodeFrame(const Frame& frame) const;
    bool ensureCanvas();
    void rewind();
    bool advance(std::size_t index);

    std::span<const uint8_t> bytes_;
    Options options_;
    std::int64_t canvasWidth_ = 0;
    std::int64_t canvasHeight_ = 0;
    std::span<const uint8_t> headerData_;                // IHDR's 13 bytes
    std::vector<std::span<const uint8_t>> sharedChunks_; // PLTE, tRNS: whole chunks, CRC included
    std::vector<Frame> frames_;
    std::size_t framesBeyond_ = 0; // 1 when the walk stopped at a frame past Options::maxImages
    bool tooManyChunks_ = false;   // the walk stopped before any image data: the file shows nothing

    std::vector<uint8_t> canvas_; // BGRA premultiplied
    std::size_t nextIndex_ = 0;
    struct Disposal {
        std::uint8_t op = 0;
        std::uint32_t x = 0, y = 0, width = 0, height = 0;
        std::vector<uint8_t> saved;
    } pending_;
};

} // namespace movlark
