/*
 * Writes an animated PNG to a ByteSink from pictures or from frames already encoded as PNG.
 * Pictures are queued, compressed in parallel a batch at a time, then written in append order;
 * each PNG is taken apart and its image data wrapped again as animation chunks. The first frame
 * written fixes the file header and the colour-profile chunks that later frames have to match, and
 * one sequence counter runs through the whole file. finish comes last: it flushes the queue and
 * fills in the frame count, unknown until then.
 */
#include "Encoding/Muxing/APNGMuxer.hpp"

#include "Concurrency/FixedWorkerPool.hpp"
#include "Encoding/DecodeAheadWindow.hpp"
#include "Encoding/Muxing/MuxError.hpp"
#include "Encoding/Muxing/MuxTiming.hpp"
#include "Encoding/Muxing/PNGChunkLayout.hpp"

#include <algorithm>

namespace movlark {

namespace {

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    auto bytes = PNGChunkLayout::bigEndian(value);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

bool isCarried(const std::string& type) {
    return std::find(PNGChunkLayout::carriedAncillaryTypes.begin(),
                     PNGChunkLayout::carriedAncillaryTypes.end(),
                     type) != PNGChunkLayout::carriedAncillaryTypes.end();
}

bool isKnownCritical(const std::string& type) {
    return std::find(PNGChunkLayout::knownCriticalTypes.begin(), PNGChunkLayout::knownCriticalTypes.end(),
                     type) != PNGChunkLayout::knownCriticalTypes.end();
}

// Builds the acTL payload both for the placeholder and for the final patch, so the two have the
// same 8-byte size.
std::vector<uint8_t> animationControl(uint32_t frames, uint32_t plays) {
    std::vector<uint8_t> data;
    appendBigEndian(data, frames);
    appendBigEndian(data, plays);
    return data;
}

} // namespace

// A batch size of 0 counts as 1, which flushes on every append.
APNGMuxer::APNGMuxer(std::shared_ptr<ByteSink> sink, int64_t loopCount, std::size_t batchFrames)
    : sink_(std::move(sink)), loopCount_(loopCount), batchFrames_(std::max<std::size_t>(1, batchFrames)) {
    pending_.reserve(batchFrames_);
}

std::size_t APNGMuxer::defaultBatchFrames() {
    // The same depth the blobs are decoded ahead by: every thread busy, memory bounded.
    return DecodeAheadWindow::defaultDepth();
}

// Only queues the picture until a batch is full, so an error in compressing or writing it may
// surface from a later append, appendEncoded or finish.
void APNGMuxer::append(const Image& image, double delaySeconds) {
    if (!image) throw MuxError::encoderFailed();
    if (canvas_ && (image.width() != canvas_->first || image.height() != canvas_->second))
        throw MuxError::inconsistentCanvas();
    if (!canvas_) canvas_ = {image.width(), image.height()};
    // An APNG has a single IHDR, whose colour type holds for all frames, so the first appended
    // picture decides the layout for the later ones.
    if (!canonicalLayout_)
        canonicalLayout_ = SingleImagePNGEncoder::isOpaque(image) ? SingleImagePNGEncoder::Layout::opaque
                                                                  : SingleImagePNGEncoder::Layout::withAlpha;
    // Each entry carries its own predecessor, so compressing it needs no result from another
    // frame.
    pending_.push_back({image, previous_, delaySeconds, {}, {}});
    previous_ = image;
    if (pending_.size() >= batchFrames_) flushPending();
}

void APNGMuxer::compress(PendingFrame& frame) const {
    // After the first frame only the rectangle that holds the changed pixels is written, with
    // dispose "none" and blend "source": the rectangle replaces exactly those pixels, alpha
    // included, and everything else stays as it was, so the file stays lossless. A frame without
    // change still needs a frame for its delay: one pixel copied unchanged.
    frame.region = {0, 0, frame.image.width(), frame.image.height()};
    // Without a previous picture, as for the first frame or the one after appendEncoded, the
    // region stays the full picture.
    if (frame.previous)
        frame.region = ChangedRegion::differingBounds(frame.image, frame.previous)
                           .value_or(ChangedRegion::PixelRegion{0, 0, 1, 1});
    frame.png = SingleImagePNGEncoder::encode(frame.image, *canonicalLayout_, frame.region);
}

// The queue is emptied before the work starts, so a batch that throws is dropped and not written
// again by the next flush.
void APNGMuxer::flushPending() {
    if (pending_.empty()) return;
    std::vector<PendingFrame> batch = std::move(pending_);
    pending_ = {};
    pending_.reserve(batchFrames_);
    // Each call changes only its own entry. Writing waits for the whole batch, because sequence
    // numbers and file order must follow append order.
    FixedWorkerPool::shared().concurrentPerform(batch.size(), [&](std::size_t i) { compress(batch[i]); });
    for (PendingFrame& frame : batch) {
        writeFrame(frame.png, frame.region, frame.delaySeconds);
        frame = PendingFrame{}; // its pictures and PNG are no longer needed
    }
}

void APNGMuxer::appendEncoded(std::span<const uint8_t> png, int64_t width, int64_t height,
                              double delaySeconds) {
    // Queued pictures were appended earlier and must reach the file first.
    flushPending();
    // The pixels behind an encoded frame are unknown here, so the next append is written whole.
    previous_ = Image();
    writeFrame(png, {0, 0, static_cast<int>(width), static_cast<int>(height)}, delaySeconds);
}

// Splits one complete PNG into a frame control chunk and data chunks. The header, colour type,
// critical chunk and profile checks all come before this frame's first write.
void APNGMuxer::writeFrame(std::span<const uint8_t> png, const ChangedRegion::PixelRegion& region,
                           double delaySeconds) {
    const std::vector<PNGChunk> chunks = PNGChunkLayout::parse(png);
    auto header =
        std::find_if(chunks.begin(), chunks.end(), [](const PNGChunk& c) { return c.type == "IHDR"; });
    if (header == chunks.end()) throw MuxError::unexpectedLayout("PNG has no IHDR");
    const uint8_t colorType = PNGChunkLayout::colorType(header->payload);
    // Colour type 3 means palette indices, and an APNG has one palette for all frames, while each
    // PNG here would bring its own.
    if (colorType == 3) throw MuxError::unsupportedColorType(3);
    // An upper-case first letter marks a chunk as critical: a decoder may not ignore it, so an
    // unknown one cannot be dropped quietly as an ancillary one can.
    for (const PNGChunk& chunk : chunks)
        if (chunk.type[0] >= 'A' && chunk.type[0] <= 'Z' && !isKnownCritical(chunk.type))
            throw MuxError::unexpectedLayout("unhandled critical PNG chunk " + chunk.type);

    std::vector<PNGChunk> profile;
    for (const PNGChunk& chunk : chunks)
        if (isCarried(chunk.type)) profile.push_back(chunk);
    // An unset actlOffset_ means nothing has been written. The canvas is still unset here only
    // when the first frame came through appendEncoded; its size then binds later append calls.
    if (!actlOffset_) {
        if (!canvas_) canvas_ = {region.width, region.height};
        carriedAncillary_ = std::move(profile);
        writeHeader(*header);
    } else if (profile != carriedAncillary_) {
        throw MuxError::unexpectedLayout("frame colour-profile chunks differ from frame 0's");
    }

    writeFrameControl(region, delaySeconds);

    // The first frame stays in plain IDAT chunks, so viewers without APNG support show it as a
    // still image. Later frames use fdAT, which is the same data behind a 4-byte sequence number.
    const bool first = frameCount_ == 0;
    bool anyData = false;
    for (const PNGChunk& chunk : chunks) {
        if (chunk.type != "IDAT") continue;
        anyData = true;
        if (first) {
            writeChunk("IDAT", chunk.payload);
        } else {
            std::vector<uint8_t> data;
            data.reserve(4 + chunk.payload.size());
            appendBigEndian(data, sequence_);
            data.insert(data.end(), chunk.payload.begin(), chunk.payload.end());
            writeChunk("fdAT", data);
            // fcTL and fdAT share this counter. With one IDAT per frame, the first frame uses 0,
            // the second 1 and 2, the third 3 and 4.
            ++sequence_;
        }
    }
    if (!anyData) throw MuxError::unexpectedLayout("PNG frame has no IDAT");
    ++frameCount_;
}

void APNGMuxer::finish() {
    flushPending();
    if (frameCount_ == 0 || !actlOffset_) throw MuxError::noFramesAppended();
    const std::vector<uint8_t> data = animationControl(frameCount_, MuxTiming::apngPlays(loopCount_));
    // A chunk is a 4-byte length, a 4-byte type, the payload and a CRC, so the 8-byte payload
    // starts at 8 and the CRC at 16. The CRC covers type and payload but not the length, and must
    // be patched along with the count.
    sink_->patch(data, *actlOffset_ + 8);
    std::vector<uint8_t> typed{'a', 'c', 'T', 'L'};
    typed.insert(typed.end(), data.begin(), data.end());
    const auto crc = PNGChunkLayout::bigEndian(PNGChunkLayout::crc32(typed));
    sink_->patch(crc, *actlOffset_ + 16);
    writeChunk("IEND", {});
}

void APNGMuxer::writeChunk(std::string_view type, std::span<const uint8_t> payload) {
    sink_->write(PNGChunkLayout::encode(type, payload));
}

void APNGMuxer::writeHeader(const PNGChunk& ihdr) {
    sink_->write(PNGChunkLayout::signature);
    writeChunk("IHDR", ihdr.payload);
    for (const PNGChunk& chunk : carriedAncillary_)
        writeChunk(chunk.type, chunk.payload);
    // acTL must stand before the first IDAT, when the number of frames is not known yet. Its
    // offset is taken just before the write so that finish can find the zero count.
    actlOffset_ = sink_->offset();
    writeChunk("acTL", animationControl(0, MuxTiming::apngPlays(loopCount_)));
}

void APNGMuxer::writeFrameControl(const ChangedRegion::PixelRegion& region, double delaySeconds) {
    const auto [numerator, denominator] = MuxTiming::apngRational(delaySeconds);
    std::vector<uint8_t> data;
    // Five 32-bit fields, two 16-bit halves of the delay fraction and two single-byte codes make
    // 26 bytes.
    data.reserve(26);
    appendBigEndian(data, sequence_++);
    appendBigEndian(data, static_cast<uint32_t>(region.width));
    appendBigEndian(data, static_cast<uint32_t>(region.height));
    appendBigEndian(data, static_cast<uint32_t>(region.x));
    appendBigEndian(data, static_cast<uint32_t>(region.y));
    data.push_back(static_cast<uint8_t>(numerator >> 8));
    data.push_back(static_cast<uint8_t>(numerator));
    data.push_back(static_cast<uint8_t>(denominator >> 8));
    data.push_back(static_cast<uint8_t>(denominator));
    data.push_back(0); // dispose: none
    data.push_back(0); // blend: source
    writeChunk("fcTL", data);
}

} // namespace movlark
