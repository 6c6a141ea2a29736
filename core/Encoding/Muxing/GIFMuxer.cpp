#include "Encoding/Muxing/GIFMuxer.hpp"

#include "Concurrency/FixedWorkerPool.hpp"
#include "Encoding/Muxing/GIFByteLayout.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/MuxTiming.hpp"
#include "Encoding/Muxing/SingleImageGIFEncoder.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace movlark {

namespace {

void appendLittleEndian16(std::vector<uint8_t>& out, uint64_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Runs body(firstRow, endRow) over rows [first, end) of a `width`-pixel-wide picture, in bands on
// the worker pool: enough pixels per band to outweigh handing it out, several bands per thread.
template <typename Body> void forEachBand(int first, int end, int width, Body&& body) {
    const int rows = end - first;
    if (rows <= 0) return;
    const int threads = static_cast<int>(FixedWorkerPool::shared().threadCount()) + 1;
    const int perBand = std::max({1, 16384 / std::max(1, width), rows / (4 * threads)});
    const int bands = (rows + perBand - 1) / perBand;
    if (bands == 1) {
        body(first, end);
        return;
    }
    FixedWorkerPool::shared().concurrentPerform(static_cast<std::size_t>(bands), [&](std::size_t band) {
        const int from = first + static_cast<int>(band) * perBand;
        body(from, std::min(end, from + perBand));
    });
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
        // Only the rectangle around the drawn pixels is written (placed by the image
        // descriptor); a frame without change is a single transparent pixel that carries the
        // delay, so the frame count and timing stay those of the source.
        encoded = encodeDiffFrame(image, region);
        if (encoded.empty()) {
            region = {0, 0, 1, 1};
            frame = Image::transparent(1, 1);
        }
    } else if (frameDiffing_) {
        // What the viewer shows of the first frame, its table colours, is drawn when a diff
        // frame first needs it.
        encoded = SingleImageGIFEncoder::encode(image, wholeFrame_);
        scratch_ = std::make_unique<SingleImageGIFEncoder::DiffScratch>();
    }
    if (frameDiffing_) previousFrame_ = image;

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

std::vector<uint8_t> GIFMuxer::encodeDiffFrame(const Image& image, ChangedRegion::PixelRegion& region) {
    const int tolerance = static_cast<int>(std::clamp<int64_t>(diffTolerance_, 0, std::numeric_limits<int>::max()));
    // A pixel is drawn where the picture changed since the previous frame and is now beyond the
    // tolerance of what the viewer shows (the table colour drawn last, not the picture's colour
    // then): against the previous frame alone, changes within the tolerance would add up unseen
    // and a slow fade never reach the screen; against the table colour, a pixel left as it is
    // is within the tolerance of the picture, not of a colour the viewer never showed. A pixel
    // the picture did not change keeps what it shows.
    //
    // Where most of the picture changed (camera-like content, a zoom, a new scene), judging every
    // pixel against what is shown and the LZW writer's search over the choices a changed pixel
    // has cost more than the transparent pixels save: the frame is written whole, as without
    // diffing, which also brings what is shown back to the frame's own table colours. The grid
    // is looked at before the changed rectangle is searched for, which such a frame never needs.
    if (mostlyChanged(image)) {
        region = {0, 0, image.width(), image.height()};
        SingleImageGIFEncoder::IndexedFrame written;
        std::vector<uint8_t> encoded = SingleImageGIFEncoder::encode(image, written);
        // Where this frame leaves pixels transparent, the whole frame before it shows through.
        if (written.transparentIndex) drawPendingShown();
        wholeFrame_ = std::move(written);
        return encoded;
    }
    const std::optional<ChangedRegion::PixelRegion> changed = ChangedRegion::differingBounds(image, previousFrame_);
    if (!changed) return {};
    drawPendingShown();
    const int width = image.width();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;

    // The rectangle around the pixels beyond the tolerance, band by band.
    struct Bounds {
        int left = std::numeric_limits<int>::max(), right = -1, top = -1, bottom = -1;
    };
    std::mutex boundsLock;
    Bounds bounds;
    forEachBand(changed->y, changed->y + changed->height, width, [&](int first, int end) {
        Bounds band;
        for (int y = first; y < end; ++y) {
            const uint8_t* now = image.row(y);
            const uint8_t* before = previousFrame_.row(y);
            const uint8_t* shown = shown_.data() + static_cast<std::size_t>(y) * rowBytes;
            auto drawn = [&](int x) { return SingleImageGIFEncoder::isDrawn(now + x * 4, before + x * 4, shown + x * 4, tolerance); };
            int left = -1, right = -1;
            for (int x = changed->x; x < changed->x + changed->width; ++x)
                if (drawn(x)) {
                    left = x;
                    break;
                }
            if (left < 0) continue;
            for (int x = changed->x + changed->width - 1; x >= left; --x)
                if (drawn(x)) {
                    right = x;
                    break;
                }
            if (band.top < 0) band.top = y;
            band.bottom = y;
            band.left = std::min(band.left, left);
            band.right = std::max(band.right, right);
        }
        if (band.top < 0) return;
        const std::lock_guard lock(boundsLock);
        if (bounds.top < 0 || band.top < bounds.top) bounds.top = band.top;
        bounds.bottom = std::max(bounds.bottom, band.bottom);
        bounds.left = std::min(bounds.left, band.left);
        bounds.right = std::max(bounds.right, band.right);
    });
    if (bounds.top < 0) return {};
    region = {bounds.left, bounds.top, bounds.right - bounds.left + 1, bounds.bottom - bounds.top + 1};

    // The diff frame over that rectangle, which also brings shown_ up to what the viewer shows
    // after it.
    SingleImageGIFEncoder::DiffFrame frame;
    frame.current = &image;
    frame.previous = &previousFrame_;
    frame.shown = shown_.data();
    frame.x = region.x;
    frame.y = region.y;
    frame.width = region.width;
    frame.height = region.height;
    frame.tolerance = tolerance;
    return SingleImageGIFEncoder::encodeDiff(frame, *scratch_);
}

void GIFMuxer::drawPendingShown() {
    // What is shown after a whole frame is drawn only when a diff frame needs it: where frame after
    // frame is written whole (full motion), it never is, and diffing makes no pass over the picture
    // that the plain path does not make. previousFrame_ is still that frame's picture here.
    if (wholeFrame_.indices.empty()) return;
    SingleImageGIFEncoder::drawShown(previousFrame_, wholeFrame_, shown_);
    wholeFrame_ = {};
}

bool GIFMuxer::mostlyChanged(const Image& image) const {
    // A grid of every kSampleStep-th pixel of every kSampleStep-th row: 14,400 comparisons at 720p.
    constexpr int kSampleStep = 8;
    auto samplesIn = [](int length) { return (length + kSampleStep - 1) / kSampleStep; };
    const int64_t canvasSamples = int64_t{samplesIn(image.width())} * samplesIn(image.height());
    int64_t changedSamples = 0;
    auto enough = [&] { return changedSamples * kMostlyChangedDenominator >= canvasSamples * kMostlyChangedNumerator; };
    for (int y = 0; y < image.height(); y += kSampleStep) {
        const uint8_t* now = image.row(y);
        const uint8_t* before = previousFrame_.row(y);
        for (int x = 0; x < image.width(); x += kSampleStep) {
            const std::size_t at = static_cast<std::size_t>(x) * 4;
            changedSamples += std::memcmp(now + at, before + at, 4) != 0 ? 1 : 0;
        }
        if (enough()) return true;
    }
    return false;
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
