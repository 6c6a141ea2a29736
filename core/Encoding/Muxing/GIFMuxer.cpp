#include "Encoding/Muxing/GIFMuxer.hpp"

#include "Encoding/GIFEncoder.hpp"
#include "Encoding/Muxing/ChangedRegion.hpp"
#include "Encoding/Muxing/GIFByteLayout.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/MuxTiming.hpp"
#include "Encoding/Muxing/SingleImageGIFEncoder.hpp"
#include "Types/PixelBufferPool.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace movlark {

namespace {

void appendLittleEndian16(std::vector<uint8_t>& out, uint64_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// What a viewer shows once a diff frame covering `region` is drawn over `shown` with disposal
// "leave in place": the frame's drawn colours (BGRA over the rectangle, alpha 0 where it is
// transparent) over `shown`.
Image shownAfter(const Image& shown, const std::vector<uint8_t>& drawn, const ChangedRegion::PixelRegion& region) {
    const std::size_t rowBytes = static_cast<std::size_t>(shown.width()) * 4;
    std::vector<uint8_t> pixels = PixelBufferPool::takeZeroed(rowBytes * shown.height());
    for (int y = 0; y < shown.height(); ++y) {
        uint8_t* out = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        std::memcpy(out, shown.row(y), rowBytes);
        if (y < region.y || y >= region.y + region.height) continue;
        const uint8_t* over = drawn.data() + static_cast<std::size_t>(y - region.y) * region.width * 4;
        for (int x = 0; x < region.width; ++x)
            if (over[x * 4 + 3] == 255) std::copy_n(over + x * 4, 4, out + (region.x + x) * 4);
    }
    return Image::adopt(shown.width(), shown.height(), std::move(pixels));
}

} // namespace

GIFMuxer::GIFMuxer(std::shared_ptr<ByteSink> sink, int64_t loopCount, bool frameDiffing,
                   int64_t diffTolerance)
    : sink_(std::move(sink)), loopCount_(loopCount), frameDiffing_(frameDiffing),
      diffTolerance_(diffTolerance) {}

void GIFMuxer::append(const Image& image, double delaySeconds) {
    if (canvas_ && (image.width() != canvas_->first || image.height() != canvas_->second))
        throw MuxError::inconsistentCanvas();

    // A frame the time line drops is not encoded, and what the viewer shows stays the frame
    // before it, which the next frame is diffed against.
    const GIFDelayTimeline::Placement placement = delays_.next(delaySeconds);
    if (!placement.written) return;

    // The first frame written is always whole: before it the viewer shows nothing to diff against.
    Image frame = image;
    ChangedRegion::PixelRegion region{0, 0, image.width(), image.height()};
    std::vector<uint8_t> encoded;
    if (frameDiffing_ && canvas_) {
        const int tolerance = static_cast<int>(std::clamp<int64_t>(
            diffTolerance_, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        std::optional<ChangedRegion::PixelRegion> drawn;
        const Image diff = GIFEncoder::createDiffFrame(image, shownFrame_, tolerance, drawn);
        if (diff) {
            // Only the rectangle around the drawn pixels is written (placed by the image
            // descriptor); a frame without change is a single transparent pixel that carries
            // the delay, so the frame count and timing stay those of the source.
            if (drawn) {
                // Diff against what the viewer shows, not against the previous source frame:
                // otherwise changes within the tolerance add up unseen, and a slow fade never
                // reaches the screen.
                region = *drawn;
                SingleImageGIFEncoder::DiffFrame written = SingleImageGIFEncoder::encodeDiff(
                    ChangedRegion::cropped(diff, region), ChangedRegion::cropped(image, region), tolerance);
                shownFrame_ = shownAfter(shownFrame_, written.drawn, region);
                encoded = std::move(written.gif);
            } else {
                region = {0, 0, 1, 1};
                frame = Image::transparent(1, 1);
            }
        } else {
            shownFrame_ = image;
        }
    } else {
        shownFrame_ = image;
    }

    if (encoded.empty()) encoded = SingleImageGIFEncoder::encode(frame);
    const GIFFrameLayout layout = GIFByteLayout::parseSingleFrame(encoded);

    if (!canvas_) {
        canvas_ = {layout.width, layout.height};
        writeHeader(layout);
    }

    if (placement.previousDelay) patchDelay(*placement.previousDelay);
    const uint16_t delay = placement.delay;
    const uint8_t control[8] = {0x21,
                                0xF9,
                                0x04,
                                static_cast<uint8_t>(0x04 | (layout.transparentFlag ? 0x01 : 0x00)),
                                static_cast<uint8_t>(delay & 0xFF),
                                static_cast<uint8_t>(delay >> 8),
                                layout.transparentIndex,
                                0x00};
    lastDelayOffset_ = sink_->offset() + 4;
    sink_->write(control);

    std::vector<uint8_t> descriptor = layout.imageDescriptor;
    descriptor[1] = static_cast<uint8_t>(region.x & 0xFF);
    descriptor[2] = static_cast<uint8_t>(region.x >> 8);
    descriptor[3] = static_cast<uint8_t>(region.y & 0xFF);
    descriptor[4] = static_cast<uint8_t>(region.y >> 8);
    descriptor[9] = static_cast<uint8_t>((descriptor[9] & 0x40) | 0x80 | layout.colorTableSizeBits);
    sink_->write(descriptor);
    sink_->write(layout.colorTable);
    const uint8_t codeSize[1] = {layout.lzwMinimumCodeSize};
    sink_->write(codeSize);
    sink_->write(layout.lzwSubBlocks);
    ++frameCount_;
}

void GIFMuxer::writeHeader(const GIFFrameLayout& layout) {
    std::vector<uint8_t> header{'G', 'I', 'F', '8', '9', 'a'};
    appendLittleEndian16(header, static_cast<uint64_t>(layout.width));
    appendLittleEndian16(header, static_cast<uint64_t>(layout.height));
    header.push_back(static_cast<uint8_t>(0xF0 | layout.colorTableSizeBits));
    header.push_back(layout.backgroundIndex);
    header.push_back(layout.aspectRatio);
    header.insert(header.end(), layout.colorTable.begin(), layout.colorTable.end());
    sink_->write(header);

    if (auto repetitions = MuxTiming::netscapeRepetitions(loopCount_)) {
        std::vector<uint8_t> looping{0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S',  'C',
                                     'A',  'P',  'E',  '2', '.', '0', 0x03, 0x01};
        appendLittleEndian16(looping, *repetitions);
        looping.push_back(0x00);
        sink_->write(looping);
    }
}

void GIFMuxer::patchDelay(uint16_t hundredths) {
    const uint8_t delay[2] = {static_cast<uint8_t>(hundredths & 0xFF), static_cast<uint8_t>(hundredths >> 8)};
    sink_->patch(delay, lastDelayOffset_);
}

void GIFMuxer::finish() {
    if (frameCount_ == 0) throw MuxError::noFramesAppended();
    if (const std::optional<uint16_t> last = delays_.finish()) patchDelay(*last);
    const uint8_t trailer[1] = {0x3B};
    sink_->write(trailer);
}

} // namespace movlark
