#pragma once

#include "Platform/AnimatedImageSource.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct WebPAnimDecoder;
struct WebPDemuxer;

namespace movlark {

// WebP, still or animated, through libwebpdemux: the demuxer reads the canvas size and the frame
// count when the file is opened, and each frame's duration when it is asked for; libwebp's animation decoder
// composites the frames (blending and disposal are libwebp's) straight into premultiplied BGRA.
// The animation decoder (which holds two canvases of its own) is created on the first image
// request, after the canvas has passed the memory budget.
class WebPImageSource final : public AnimatedImageSource {
public:
    static bool hasSignature(std::span<const uint8_t> bytes);
    // Null when the RIFF container does not parse.
    static std::unique_ptr<WebPImageSource> open(std::span<const uint8_t> bytes, const Options& options);
    ~WebPImageSource() override;

    AnimatedImageFormat format() const override { return AnimatedImageFormat::webp; }
    std::int64_t canvasWidth() const override { return canvasWidth_; }
    std::int64_t canvasHeight() const override { return canvasHeight_; }
    std::size_t count() const override { return frameCount_; }
    Image imageAt(std::size_t index) override;
    std::optional<AnimatedImageProperties> propertiesAt(std::size_t index) const override;
    // Where libwebp's decoder stands; it cannot save its state, so going back starts over.
    std::size_t nextImage() const override { return nextIndex_; }

private:
    WebPImageSource(std::span<const uint8_t> bytes, const Options& options);
    bool ensureDecoder();

    struct DecoderDeleter {
        void operator()(WebPAnimDecoder* decoder) const;
    };
    struct DemuxDeleter {
        void operator()(WebPDemuxer* demux) const;
    };

    std::span<const uint8_t> bytes_;
    Options options_;
    std::int64_t canvasWidth_ = 0;
    std::int64_t canvasHeight_ = 0;
    bool animated_ = false;
    std::size_t frameCount_ = 0;
    // Kept for the frames' durations, looked up one at a time (each lookup walks the frame list
    // from its start, so only callers that already accepted the count ask for all of them).
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux_;
    std::unique_ptr<WebPAnimDecoder, DecoderDeleter> decoder_;
    std::size_t nextIndex_ = 0;
    // The animation decoder cannot skip a frame that fails: every later one fails too, until
    // a request for an earlier frame starts over.
    bool broken_ = false;
};

} // namespace movlark
