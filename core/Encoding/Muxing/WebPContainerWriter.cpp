/*
 * Builds an animated WebP file in a sink, one frame at a time, from still WebP files that are
 * already coded. pictureOf takes the image chunks out of a still file, and writeFrame wraps them
 * in an ANMF chunk that adds position, duration and disposal. The constructor writes the file
 * header before the total size and the use of alpha are known. finish therefore has to come after
 * the last frame, to patch both into the header. Offsets count from where the sink stood at
 * construction, so the file may begin after other bytes.
 */
#include "Encoding/Muxing/WebPContainerWriter.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

namespace movlark {

namespace {

constexpr uint8_t kAnimationFlag = 0x02;
constexpr uint8_t kAlphaFlag = 0x10;
// ANMF flags: no blending with what was there (bit 1), disposal to the background (bit 0).
constexpr uint8_t kDoNotBlend = 0x02;
constexpr uint8_t kDisposeToBackground = 0x01;
constexpr int64_t kLargest24Bits = 0xFFFFFF;
// RIFF, size, WEBP; VP8X and its 10 bytes; ANIM and its 6 bytes.
constexpr std::size_t kHeaderSize = 12 + 18 + 14;
// 12 bytes of RIFF, size and WEBP, then 8 of VP8X name and size, put the flags at 20.
constexpr std::size_t kVP8XFlagsAt = 20;
constexpr std::size_t kFrameHeaderSize = 8 + 16;

uint32_t readLittleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Stores the low `bytes` bytes of `value` and drops higher ones, so callers check the range first;
// returns the position after them. 300 in 3 bytes becomes 2C 01 00.
uint8_t* putLittleEndian(uint8_t* at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        *at++ = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
    return at;
}

uint8_t* putFourCC(uint8_t* at, std::string_view fourcc) {
    std::memcpy(at, fourcc.data(), 4);
    return at + 4;
}

} // namespace

std::optional<WebPContainerWriter::Picture> WebPContainerWriter::pictureOf(std::span<const uint8_t> file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WEBP", 4) != 0)
        return std::nullopt;
    Picture picture;
    bool sawBitstream = false;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string_view fourcc(reinterpret_cast<const char*>(file.data() + at), 4);
        const uint32_t size = readLittleEndian32(file.data() + at + 4);
        // Compared by subtraction, which cannot wrap because the loop condition leaves at least 8
        // bytes.
        if (size > file.size() - at - 8) return std::nullopt;
        // Chunks are padded to even length, but the last one's pad byte may be absent: with size 5
        // and 13 bytes left, this copies 13 and a zero is added below.
        const std::size_t padded = std::min<std::size_t>(8 + size + (size % 2), file.size() - at);
        if (fourcc == "ANIM" || fourcc == "ANMF") return std::nullopt;
        // Other chunks, such as VP8X, are dropped: the animation has its own.
        if (fourcc == "ALPH" || fourcc == "VP8 " || fourcc == "VP8L") {
            picture.chunks.insert(picture.chunks.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                                  file.begin() + static_cast<std::ptrdiff_t>(at + padded));
            if (padded < 8 + size + (size % 2)) picture.chunks.push_back(0);
            if (fourcc == "ALPH") picture.alpha = true;
            // A lossless bitstream says in its header whether it uses alpha (bit 28 after the
            // signature byte).
            if (fourcc == "VP8L" && size >= 5 && ((readLittleEndian32(file.data() + at + 9) >> 28) & 1) != 0)
                picture.alpha = true;
            sawBitstream = sawBitstream || fourcc != "ALPH";
        }
        at += 8 + size + (size % 2);
    }
    // Alpha without a bitstream is no picture.
    if (!sawBitstream) return std::nullopt;
    return picture;
}

WebPContainerWriter::WebPContainerWriter(ByteSink& sink, int width, int height, int loopCount)
    : sink_(sink), width_(width), height_(height), start_(sink.offset()) {
    std::array<uint8_t, kHeaderSize> header{};
    uint8_t* at = putFourCC(header.data(), "RIFF");
    at = putLittleEndian(at, kHeaderSize - 8, 4); // patched by finish()
    at = putFourCC(at, "WEBP");
    at = putFourCC(at, "VP8X");
    at = putLittleEndian(at, 10, 4);
    at = putLittleEndian(at, kAnimationFlag, 4); // the alpha flag is patched by finish()
    at = putLittleEndian(at, static_cast<uint64_t>(width - 1), 3);
    at = putLittleEndian(at, static_cast<uint64_t>(height - 1), 3);
    at = putFourCC(at, "ANIM");
    at = putLittleEndian(at, 6, 4);
    // White, fully opaque background, then the loop count.
    at = putLittleEndian(at, 0xFFFFFFFFu, 4);
    putLittleEndian(at, static_cast<uint64_t>(std::clamp(loopCount, 0, 65535)), 2);
    sink_.write(header);
}

bool WebPContainerWriter::writeFrame(const Frame& frame, const Picture& picture) {
    // Offsets are stored halved, so odd ones cannot be expressed. Chunks of even total length keep
    // the ANMF payload even, so it needs no pad byte. A refused frame writes nothing.
    if (frame.width <= 0 || frame.height <= 0 || frame.x < 0 || frame.y < 0 || (frame.x | frame.y) & 1 ||
        frame.x + static_cast<int64_t>(frame.width) > width_ || frame.y + static_cast<int64_t>(frame.height) > height_ ||
        frame.durationMs > kLargest24Bits || picture.chunks.empty() || picture.chunks.size() % 2 != 0)
        return false;
    const uint64_t payload = 16 + picture.chunks.size();
    // File length once this frame is in; the RIFF size leaves out the first 8 bytes and must fit
    // 32 bits. A first frame with 100 chunk bytes has payload 116, end 168 and RIFF size 160.
    const uint64_t end = static_cast<uint64_t>(sink_.offset() - start_) + 8 + payload;
    if (end - 8 > std::numeric_limits<uint32_t>::max()) return false;

    std::array<uint8_t, kFrameHeaderSize> header{};
    uint8_t* at = putFourCC(header.data(), "ANMF");
    at = putLittleEndian(at, payload, 4);
    at = putLittleEndian(at, static_cast<uint64_t>(frame.x / 2), 3);
    at = putLittleEndian(at, static_cast<uint64_t>(frame.y / 2), 3);
    at = putLittleEndian(at, static_cast<uint64_t>(frame.width - 1), 3);
    at = putLittleEndian(at, static_cast<uint64_t>(frame.height - 1), 3);
    at = putLittleEndian(at, frame.durationMs, 3);
    *at = static_cast<uint8_t>((frame.blend ? 0 : kDoNotBlend) | (frame.disposeToBackground ? kDisposeToBackground : 0));
    sink_.write(header);
    sink_.write(picture.chunks);
    // One picture with alpha is enough to set the flag for the whole file.
    alpha_ = alpha_ || picture.alpha;
    ++frames_;
    return true;
}

bool WebPContainerWriter::finish() {
    // Without frames the header stays unpatched.
    if (frames_ == 0) return false;
    std::array<uint8_t, 4> size{};
    putLittleEndian(size.data(), static_cast<uint64_t>(sink_.offset() - start_ - 8), 4);
    sink_.patch(size, start_ + 4);
    if (alpha_) {
        const std::array<uint8_t, 1> flags{static_cast<uint8_t>(kAnimationFlag | kAlphaFlag)};
        sink_.patch(flags, start_ + static_cast<int64_t>(kVP8XFlagsAt));
    }
    return true;
}

} // namespace movlark
