/*
 * Serves WebP frames as full-canvas images through two libwebp objects over the same bytes: a
 * demuxer made at opening for size, count and durations, and an animation decoder made on demand
 * for pixels. The decoder only moves forward, so nextIndex_ tracks the frame it yields next, and a
 * request behind it rewinds to the start. The bytes are not copied, so the caller must keep them
 * alive while the source is in use.
 */
#include "Platform/WebPImageSource.hpp"

#include <webp/demux.h>

#include <cstring>

namespace movlark {

void WebPImageSource::DecoderDeleter::operator()(WebPAnimDecoder* decoder) const {
    WebPAnimDecoderDelete(decoder);
}

void WebPImageSource::DemuxDeleter::operator()(WebPDemuxer* demux) const {
    WebPDemuxDelete(demux);
}

bool WebPImageSource::hasSignature(std::span<const uint8_t> bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

WebPImageSource::WebPImageSource(std::span<const uint8_t> bytes, const Options& options)
    : bytes_(bytes), options_(options) {}

WebPImageSource::~WebPImageSource() = default;

std::unique_ptr<WebPImageSource> WebPImageSource::open(std::span<const uint8_t> bytes,
                                                       const Options& options) {
    if (!hasSignature(bytes)) return nullptr;
    WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPImageSource> source(new WebPImageSource(bytes, options));
    source->demux_.reset(WebPDemux(&data));
    if (!source->demux_) return nullptr;
    const WebPDemuxer* demux = source->demux_.get();
    source->canvasWidth_ = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    source->canvasHeight_ = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    source->animated_ = (WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;
    // The demuxer counts the frames as it parses; walking them to count costs a search from the
    // first frame for every step, which a file of many tiny frames turns into minutes.
    source->frameCount_ = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    return source;
}

std::optional<AnimatedImageProperties> WebPImageSource::propertiesAt(std::size_t index) const {
    if (index >= frameCount_) return std::nullopt;
    AnimatedImageProperties properties;
    WebPIterator frame;
    // libwebp numbers frames from 1 and takes 0 to mean the last one, hence the + 1. A duration of
    // 40 ms becomes 0.04; a still image keeps the default properties.
    if (animated_ && WebPDemuxGetFrame(demux_.get(), static_cast<int>(index) + 1, &frame)) {
        properties.frameDelaySeconds = frame.duration / 1000.0;
        WebPDemuxReleaseIterator(&frame);
    }
    return properties;
}

bool WebPImageSource::ensureDecoder() {
    if (decoder_) return true;
    if (!canAllocateCanvas(canvasWidth_, canvasHeight_, options_.memoryBudgetBytes)) return false;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_bgrA; // premultiplied BGRA: our Image layout
    options.use_threads = 0;
    WebPData data{bytes_.data(), bytes_.size()};
    decoder_.reset(WebPAnimDecoderNew(&data, &options));
    nextIndex_ = 0;
    broken_ = false;
    return decoder_ != nullptr;
}

Image WebPImageSource::imageAt(std::size_t index) {
    if (index >= frameCount_ || !ensureDecoder()) return {};
    // Asking for the same frame twice rewinds too: after frame 4, nextIndex_ is 5, so a request
    // for 4 decodes 0 to 4 again.
    if (index < nextIndex_) {
        WebPAnimDecoderReset(decoder_.get());
        nextIndex_ = 0;
        broken_ = false;
    }
    if (broken_) return {};
    uint8_t* buffer = nullptr;
    // Frames in between must be decoded, since each may build on the canvas before it. Here
    // nextIndex_ is at most index, so the loop runs at least once and sets buffer.
    while (nextIndex_ <= index) {
        int timestamp = 0;
        if (!WebPAnimDecoderHasMoreFrames(decoder_.get()) ||
            !WebPAnimDecoderGetNext(decoder_.get(), &buffer, &timestamp)) {
            broken_ = true;
            return {};
        }
        ++nextIndex_;
    }
    const std::size_t size =
        static_cast<std::size_t>(canvasWidth_) * static_cast<std::size_t>(canvasHeight_) * 4;
    // The buffer belongs to the decoder, which reuses it for the next frame, so the pixels are
    // copied out.
    std::vector<uint8_t> pixels(buffer, buffer + size);
    return Image::adopt(static_cast<int>(canvasWidth_), static_cast<int>(canvasHeight_), std::move(pixels));
}

} // namespace movlark
