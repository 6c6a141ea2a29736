/*
 * Rewraps a still WebP as a one-frame animation without decoding it. One walk over the input
 * copies the picture chunks, notes whether there is alpha and drops other chunks. The new file is
 * then built from the inside out, since each chunk's size is written ahead of a payload that must
 * already be complete.
 */
#include "Encoding/Muxing/WebPStillAnimation.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace movlark {

namespace {

constexpr int64_t kLargest24Bits = 0xFFFFFF;
constexpr uint8_t kAnimationFlag = 0x02;
constexpr uint8_t kAlphaFlag = 0x10;
// ANMF flags: no blending with what was there (bit 1), no disposal (bit 0).
constexpr uint8_t kDoNotBlend = 0x02;

uint32_t readLittleEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Bits above the requested bytes are dropped silently, so callers bound the value first. 799 in
// three bytes becomes 1F 03 00.
void appendLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

void appendChunk(std::vector<uint8_t>& out, std::string_view fourcc, std::span<const uint8_t> payload) {
    out.insert(out.end(), fourcc.begin(), fourcc.end());
    appendLittleEndian(out, payload.size(), 4);
    out.insert(out.end(), payload.begin(), payload.end());
    // RIFF chunks start on even offsets, and the padding byte isn't counted in the size: a payload
    // of 5 is stored as 8 + 5 + 1 = 14 bytes.
    if (payload.size() % 2 != 0) out.push_back(0);
}

} // namespace

std::optional<std::vector<uint8_t>> animatedStill(std::span<const uint8_t> still, int64_t width, int64_t height,
                                                  int loopCount, int64_t durationMs) {
    // Sides are stored minus one in 24 bits, so 16777216 still fits, as 0xFFFFFF.
    if (durationMs <= 0 || width <= 0 || height <= 0 || width > kLargest24Bits + 1 ||
        height > kLargest24Bits + 1)
        return std::nullopt;
    // The RIFF size at offset 4 isn't read; the walk below is bounded by the length of the span.
    if (still.size() < 12 || std::memcmp(still.data(), "RIFF", 4) != 0 || std::memcmp(still.data() + 8, "WEBP", 4) != 0)
        return std::nullopt;

    // The picture's own chunks (alpha, then the lossy or lossless bitstream), as they stand.
    std::vector<uint8_t> picture;
    bool alpha = false;
    bool sawBitstream = false;
    for (std::size_t at = 12; at + 8 <= still.size();) {
        const std::string_view fourcc(reinterpret_cast<const char*>(still.data() + at), 4);
        const uint32_t size = readLittleEndian32(still.data() + at + 4);
        // The loop condition keeps this subtraction from going below zero. A chunk that claims
        // more than what is left rejects the whole file.
        if (size > still.size() - at - 8) return std::nullopt;
        const std::span<const uint8_t> payload = still.subspan(at + 8, size);
        if (fourcc == "ANIM" || fourcc == "ANMF") return std::nullopt;
        if (fourcc == "VP8X") {
            if (size < 1) return std::nullopt;
            alpha = alpha || (payload[0] & kAlphaFlag) != 0;
        } else if (fourcc == "ALPH" || fourcc == "VP8 " || fourcc == "VP8L") {
            appendChunk(picture, fourcc, payload);
            if (fourcc == "ALPH") alpha = true;
            // A lossless bitstream says in its header whether it uses alpha (bit 28 after the
            // signature byte).
            if (fourcc == "VP8L" && size >= 5 && ((readLittleEndian32(payload.data() + 1) >> 28) & 1) != 0)
                alpha = true;
            // Alpha data alone is no picture, so a file with only ALPH ends in nullopt.
            sawBitstream = sawBitstream || fourcc != "ALPH";
        }
        at += 8 + size + (size % 2);
    }
    if (!sawBitstream) return std::nullopt;

    std::vector<uint8_t> header;
    header.push_back(static_cast<uint8_t>(kAnimationFlag | (alpha ? kAlphaFlag : 0)));
    appendLittleEndian(header, 0, 3);
    appendLittleEndian(header, static_cast<uint64_t>(width - 1), 3);
    appendLittleEndian(header, static_cast<uint64_t>(height - 1), 3);

    // White, fully opaque background (libwebp's own default), then the loop count.
    std::vector<uint8_t> animation{0xFF, 0xFF, 0xFF, 0xFF};
    // A negative count becomes 0, which means endless, and 70000 becomes 65535.
    appendLittleEndian(animation, static_cast<uint64_t>(std::clamp(loopCount, 0, 65535)), 2);

    std::vector<uint8_t> frame;
    appendLittleEndian(frame, 0, 3); // x / 2
    appendLittleEndian(frame, 0, 3); // y / 2
    appendLittleEndian(frame, static_cast<uint64_t>(width - 1), 3);
    appendLittleEndian(frame, static_cast<uint64_t>(height - 1), 3);
    // Without the limit, 16777216 ms would keep only its low 24 bits and be stored as 0.
    appendLittleEndian(frame, static_cast<uint64_t>(std::min(durationMs, kLargest24Bits)), 3);
    frame.push_back(kDoNotBlend);
    // These are complete chunks with their own headers and padding, nested behind the 16 bytes of
    // frame fields.
    frame.insert(frame.end(), picture.begin(), picture.end());

    std::vector<uint8_t> body;
    appendChunk(body, "VP8X", header);
    appendChunk(body, "ANIM", animation);
    appendChunk(body, "ANMF", frame);
    std::vector<uint8_t> file{'R', 'I', 'F', 'F'};
    // The RIFF size covers the four bytes of "WEBP" and the body, but not the first eight bytes of
    // the file.
    appendLittleEndian(file, body.size() + 4, 4);
    file.insert(file.end(), {'W', 'E', 'B', 'P'});
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

} // namespace movlark
