#include "Platform/APNGImageSource.hpp"

#include "Foundation/CurrentTask.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace movlark {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Chunk {
    char type[4];
    std::span<const uint8_t> data;
    std::span<const uint8_t> whole; // length, type, data and CRC
    std::size_t next = 0;           // where the following chunk starts
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

uint32_t readU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t readU16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

uint32_t chunkCRC(const uint8_t* type, std::span<const uint8_t> data) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, type, 4);
    // zlib takes lengths as uInt; chunk data is at most 2^31 - 1 bytes.
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    return static_cast<uint32_t>(crc);
}

void appendChunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data) {
    appendU32(out, static_cast<uint32_t>(data.size()));
    const auto* typeBytes = reinterpret_cast<const uint8_t*>(type);
    out.insert(out.end(), typeBytes, typeBytes + 4);
    out.insert(out.end(), data.begin(), data.end());
    appendU32(out, chunkCRC(typeBytes, data));
}

bool isLetter(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The chunk at `position` when it is well formed: its length within PNG's bound and the file,
// its type four ASCII letters. None for anything else (the end of the file, a cut-off chunk,
// zeros or other bytes that are no chunk): where a reader stops.
std::optional<Chunk> chunkAt(std::span<const uint8_t> bytes, std::size_t position) {
    if (position > bytes.size() || bytes.size() - position < 12) return std::nullopt;
    const uint8_t* p = bytes.data() + position;
    const uint32_t length = readU32(p);
    if (length > 0x7FFFFFFFu || bytes.size() - position - 12 < length) return std::nullopt;
    if (!isLetter(p[4]) || !isLetter(p[5]) || !isLetter(p[6]) || !isLetter(p[7])) return std::nullopt;
    Chunk chunk;
    std::memcpy(chunk.type, p + 4, 4);
    chunk.data = bytes.subspan(position + 8, length);
    chunk.whole = bytes.subspan(position, std::size_t{length} + 12);
    chunk.next = position + std::size_t{length} + 12;
    return chunk;
}

bool crcIntact(const Chunk& chunk) {
    return chunkCRC(chunk.whole.data() + 4, chunk.data) == readU32(chunk.data.data() + chunk.data.size());
}

// Chunks walked between cancellation checks: a long run of small chunks (a file of zeros
// after the header is none, but tiny valid chunks are) still answers a cancel at once.
constexpr std::size_t kChunksBetweenChecks = std::size_t{1} << 16;
// Chunks a file may hold before its first image data. A written PNG has a handful (palette,
// colour profile, texts); a file of millions of empty chunks and no image would otherwise be
// walked to its end, a gigabyte, to learn that it shows nothing.
constexpr std::size_t kMaximumChunksBeforeImageData = 100'000;

struct PngImageFree {
    png_image* image;
    ~PngImageFree() { png_image_free(image); }
};

} // namespace

bool APNGImageSource::hasSignature(std::span<const uint8_t> bytes) {
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

APNGImageSource::APNGImageSource(std::span<const uint8_t> bytes, const Options& options)
    : bytes_(bytes), options_(options) {}

APNGImageSource::~APNGImageSource() = default;

std::unique_ptr<AnimatedImageSource> APNGImageSource::open(std::span<const uint8_t> bytes,
                                                           const Options& options) {
    if (!hasSignature(bytes)) return nullptr;
    // The header chunk comes first or the file is no PNG: nothing further is looked at.
    const std::optional<Chunk> header = chunkAt(bytes, sizeof kSignature);
    if (!header || !header->is("IHDR") || header->data.size() != 13 || !crcIntact(*header)) return nullptr;
    std::unique_ptr<APNGImageSource> source(new APNGImageSource(bytes, options));
    source->headerData_ = header->data;
    source->canvasWidth_ = readU32(source->headerData_.data());
    source->canvasHeight_ = readU32(source->headerData_.data() + 4);
    if (source->canvasWidth_ == 0 || source->canvasHeight_ == 0) return nullptr;

    bool animated = false;
    bool sawImageData = false;
    Frame still; // the default image: every IDAT, the whole canvas
    still.valid = true;
    still.width = static_cast<uint32_t>(source->canvasWidth_);
    still.height = static_cast<uint32_t>(source->canvasHeight_);
    still.imageData = true;
    std::vector<Frame>& frames = source->frames_;
    bool frameTakesImageData = false; // the current frame's control chunk came before the IDATs
    // A frame's data chunks lie between its first data chunk and the end of its last one; they
    // are found again when the frame is decoded, so the walk keeps nothing per chunk.
    auto takeData = [](Frame& frame, const Chunk& chunk, std::size_t at) {
        if (frame.dataBegin == frame.dataEnd) frame.dataBegin = at;
        frame.dataEnd = chunk.next;
    };

    // Up to IEND, or up to the first chunk that is cut off or malformed.
    std::size_t walked = 0;
    for (std::size_t at = header->next;;) {
        if (++walked % kChunksBetweenChecks == 0) CurrentTask::checkCancelled();
        const std::optional<Chunk> next = chunkAt(bytes, at);
        if (!next || next->is("IEND")) break;
        const Chunk& chunk = *next;
        if (!sawImageData && walked > kMaximumChunksBeforeImageData) {
            source->tooManyChunks_ = true;
            break;
        }
        // The animation control comes before the image data or the file is a still, whose
        // picture is its image data alone: nothing after it plays a part.
        if (sawImageData && !animated && !chunk.is("IDAT")) break;
        if (chunk.is("acTL")) {
            if (!sawImageData && chunk.data.size() == 8 && crcIntact(chunk) && readU32(chunk.data.data()) > 0)
                animated = true;
        } else if (chunk.is("fcTL")) {
            Frame frame;
            frame.controlled = true;
            frameTakesImageData = !sawImageData;
            frame.imageData = frameTakesImageData;
            if (chunk.data.size() == 26 && crcIntact(chunk)) {
                const uint8_t* p = chunk.data.data();
                frame.width = readU32(p + 4);
                frame.height = readU32(p + 8);
                frame.x = readU32(p + 12);
                frame.y = readU32(p + 16);
                frame.delayNumerator = readU16(p + 20);
                frame.delayDenominator = readU16(p + 22);
                frame.disposeOp = p[24];
                frame.blendOp = p[25];
                frame.valid = frame.width > 0 && frame.height > 0 &&
                              std::int64_t{frame.x} + frame.width <= source->canvasWidth_ &&
                              std::int64_t{frame.y} + frame.height <= source->canvasHeight_ &&
                              frame.disposeOp <= 2 && frame.blendOp <= 1;
                // The default image is drawn over the whole canvas.
                if (frameTakesImageData && (frame.x != 0 || frame.y != 0 || frame.width != still.width ||
                                            frame.height != still.height))
                    frame.valid = false;
            }
            // One frame past the bound is enough to know the file has too many: the walk ends.
            if (frames.size() >= options.maxImages) {
                source->framesBeyond_ = 1;
                break;
            }
            frames.push_back(frame);
        } else if (chunk.is("IDAT")) {
            sawImageData = true;
            takeData(still, chunk, at);
            if (!frames.empty() && frameTakesImageData && source->framesBeyond_ == 0)
                takeData(frames.back(), chunk, at);
        } else if (chunk.is("fdAT")) {
            // Past the bound, the data is no kept frame's.
            if (!frames.empty() && !frameTakesImageData && source->framesBeyond_ == 0)
                takeData(frames.back(), chunk, at);
        } else if (chunk.is("PLTE") || chunk.is("tRNS")) {
            if (!sawImageData) source->sharedChunks_.push_back(chunk.whole);
        }
        at = chunk.next;
    }

    if (!animated || frames.empty()) {
        frames.clear();
        source->framesBeyond_ = 0;
        frames.push_back(still);
    }
    return source;
}

std::optional<AnimatedImageProperties> APNGImageSource::propertiesAt(std::size_t index) const {
    if (index >= frames_.size()) return std::nullopt;
    AnimatedImageProperties properties;
    const Frame& frame = frames_[index];
    if (frame.controlled && frame.valid) {
        // A zero denominator means hundredths of a second.
        double denominator = frame.delayDenominator == 0 ? 100.0 : frame.delayDenominator;
        properties.frameDelaySeconds = frame.delayNumerator / denominator;
    }
    return properties;
}

std::string APNGImageSource::whyImageFails(std::size_t index) const {
    if (index >= frames_.size()) return "the file has no such frame";
    const Frame& frame = frames_[index];
    if (tooManyChunks_)
        return "it holds more than " + std::to_string(kMaximumChunksBeforeImageData) + " chunks before its image data";
    if (frame.dataBegin == frame.dataEnd)
        return frame.imageData ? "it holds no image data (no IDAT chunk)" : "its frame holds no data (no fdAT chunk)";
    if (!frame.valid) return "its frame control chunk is damaged or places the frame outside the canvas";
    return "its image data does not decode";
}

std::vector<uint8_t> APNGImageSource::decodeFrame(const Frame& frame) const {
    if (!frame.valid || frame.dataBegin == frame.dataEnd) return {};
    // A plain PNG of the frame: header with the frame's size, the shared palette chunks, the
    // frame's data as IDAT, end.
    std::vector<uint8_t> png(kSignature, kSignature + sizeof kSignature);
    uint8_t header[13];
    std::memcpy(header, headerData_.data(), sizeof header);
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(frame.width >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(frame.height >> (24 - 8 * i));
    }
    appendChunk(png, "IHDR", header);
    for (auto whole : sharedChunks_)
        png.insert(png.end(), whole.begin(), whole.end());
    // The frame's data chunks, found again where the walk saw them; a damaged one spoils the frame.
    for (std::size_t at = frame.dataBegin; at < frame.dataEnd;) {
        const std::optional<Chunk> chunk = chunkAt(bytes_, at);
        if (!chunk) return {};
        at = chunk->next;
        if (frame.imageData ? !chunk->is("IDAT") : !chunk->is("fdAT")) continue;
        if (!crcIntact(*chunk)) return {};
        std::span<const uint8_t> piece = chunk->data;
        if (!frame.imageData) {
            if (piece.size() < 4) continue; // no room for the sequence number
            piece = piece.subspan(4);
        }
        appendChunk(png, "IDAT", piece);
    }
    appendChunk(png, "IEND", {});

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    PngImageFree cleanup{&image};
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_BGRA;
    if (image.width != frame.width || image.height != frame.height) return {};
    std::vector<uint8_t> pixels(static_cast<std::size_t>(frame.width) * frame.height * 4);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        unsigned alpha = pixels[i + 3];
        if (alpha == 255) continue;
        for (int c = 0; c < 3; ++c)
            pixels[i + c] = static_cast<uint8_t>((pixels[i + c] * alpha + 127) / 255);
    }
    return pixels;
}

bool APNGImageSource::ensureCanvas() {
    if (!canvas_.empty()) return true;
    if (!canAllocateCanvas(canvasWidth_, canvasHeight_, options_.memoryBudgetBytes)) return false;
    canvas_.assign(static_cast<std::size_t>(canvasWidth_) * static_cast<std::size_t>(canvasHeight_) * 4, 0);
    return true;
}

void APNGImageSource::rewind() {
    std::fill(canvas_.begin(), canvas_.end(), uint8_t{0});
    pending_ = Disposal{};
    nextIndex_ = 0;
}

void APNGImageSource::saveState(std::vector<std::uint8_t>& state) const {
    StateWriter writer(state);
    if (canvas_.empty()) return;
    writer.bytes.reserve(canvas_.size() + pending_.saved.size() + 64);
    writer.put<std::uint64_t>(nextIndex_);
    writer.put(pending_.op);
    writer.put(pending_.x);
    writer.put(pending_.y);
    writer.put(pending_.width);
    writer.put(pending_.height);
    writer.putVector(pending_.op == 2 ? pending_.saved : std::vector<uint8_t>{});
    writer.putVector(canvas_);
}

bool APNGImageSource::restoreState(std::span<const std::uint8_t> state) {
    if (!state.empty() && ensureCanvas()) {
        StateReader reader(state);
        std::uint64_t next = 0;
        Disposal pending;
        if (reader.get(next) && next <= frames_.size() && reader.get(pending.op) && reader.get(pending.x) &&
            reader.get(pending.y) && reader.get(pending.width) && reader.get(pending.height) &&
            std::int64_t{pending.x} + pending.width <= canvasWidth_ &&
            std::int64_t{pending.y} + pending.height <= canvasHeight_ &&
            reader.getVector(pending.saved,
                             pending.op == 2 ? std::size_t{pending.width} * pending.height * 4 : 0) &&
            reader.getVector(canvas_, canvas_.size()) && reader.atEnd()) {
            nextIndex_ = static_cast<std::size_t>(next);
            pending_ = std::move(pending);
            return true;
        }
    }
    rewind();
    return state.empty();
}

bool APNGImageSource::advance(std::size_t index) {
    nextIndex_ = index + 1;
    const Frame& frame = frames_[index];
    std::vector<uint8_t> pixels = decodeFrame(frame);
    if (pixels.empty()) return false;

    const std::size_t stride = static_cast<std::size_t>(canvasWidth_) * 4;
    auto regionRow = [&](uint32_t x, uint32_t y) { return canvas_.data() + y * stride + std::size_t{x} * 4; };

    // The previous frame's dispose operation, applied just before this frame is drawn.
    if (pending_.op == 1 || pending_.op == 2) {
        const std::size_t rowBytes = std::size_t{pending_.width} * 4;
        for (uint32_t row = 0; row < pending_.height; ++row) {
            uint8_t* dst = regionRow(pending_.x, pending_.y + row);
            if (pending_.op == 1)
                std::memset(dst, 0, rowBytes);
            else
                std::memcpy(dst, pending_.saved.data() + row * rowBytes, rowBytes);
        }
    }
    pending_.op = frame.disposeOp;
    pending_.x = frame.x;
    pending_.y = frame.y;
    pending_.width = frame.width;
    pending_.height = frame.height;
    const std::size_t rowBytes = std::size_t{frame.width} * 4;
    if (frame.disposeOp == 2) {
        pending_.saved.resize(rowBytes * frame.height);
        for (uint32_t row = 0; row < frame.height; ++row)
            std::memcpy(pending_.saved.data() + row * rowBytes, regionRow(frame.x, frame.y + row), rowBytes);
    }

    for (uint32_t row = 0; row < frame.height; ++row) {
        uint8_t* dst = regionRow(frame.x, frame.y + row);
        const uint8_t* src = pixels.data() + row * rowBytes;
        if (frame.blendOp == 0) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        for (std::size_t i = 0; i < rowBytes; i += 4) {
            unsigned alpha = src[i + 3];
            if (alpha == 255) {
                std::memcpy(dst + i, src + i, 4);
            } else if (alpha != 0) {
                for (int c = 0; c < 4; ++c)
                    dst[i + c] = static_cast<uint8_t>(src[i + c] + (dst[i + c] * (255 - alpha) + 127) / 255);
            }
        }
    }
    return true;
}

void APNGImageSource::drawUpTo(std::size_t next) {
    next = std::min(next, frames_.size());
    if (!ensureCanvas()) return;
    if (next < nextIndex_) rewind();
    while (nextIndex_ < next)
        advance(nextIndex_);
}

Image APNGImageSource::imageAt(std::size_t index) {
    if (index >= frames_.size() || !ensureCanvas()) return {};
    drawUpTo(index);
    if (!advance(index)) return {};
    return Image::adopt(static_cast<int>(canvasWidth_), static_cast<int>(canvasHeight_), canvas_);
}

} // namespace movlark
