/*
 * Packs an image's pixel rows into one LZ4 block behind a small header, and unpacks it again. The
 * header carries the dimensions because an LZ4 block does not record its raw size, which decode
 * needs to size its buffer and to check the result. Both directions report failure through an
 * empty result, and take their pixel scratch buffers from PixelBufferPool.
 */
#include "Encoding/LosslessFrameCodec.hpp"

#include "Types/PixelBufferPool.hpp"

#include <cstring>
#include <lz4.h>

namespace movlark::LosslessFrameCodec {

namespace {

constexpr uint8_t kTag[4] = {'M', 'V', 'L', '1'};
// Tag in bytes 0 to 3, width in 4 to 7, height in 8 to 11; the LZ4 block starts at 12.
constexpr std::size_t kHeaderSize = 12;

// Lowest byte first whatever the host's byte order: 1280 (0x500) is stored as 00 05 00 00.
void putU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

} // namespace

std::vector<uint8_t> encode(const Image& image) {
    if (!image) return {};
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * Image::kBytesPerPixel;
    const std::size_t rawSize = rowBytes * static_cast<std::size_t>(image.height());
    // The upper limit also keeps the casts of rawSize to int below in range.
    if (rawSize == 0 || rawSize > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return {};

    // LZ4 reads one contiguous run: rows with padding between them are packed first.
    const uint8_t* source = image.bytes();
    std::vector<uint8_t> packed;
    if (static_cast<std::size_t>(image.bytesPerRow()) != rowBytes) {
        packed = PixelBufferPool::takeZeroed(rawSize);
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(packed.data() + static_cast<std::size_t>(y) * rowBytes, image.row(y), rowBytes);
        source = packed.data();
    }

    const int bound = LZ4_compressBound(static_cast<int>(rawSize));
    std::vector<uint8_t> blob(kHeaderSize + static_cast<std::size_t>(bound));
    std::memcpy(blob.data(), kTag, sizeof kTag);
    putU32(blob.data() + 4, static_cast<uint32_t>(image.width()));
    putU32(blob.data() + 8, static_cast<uint32_t>(image.height()));
    const int written = LZ4_compress_default(reinterpret_cast<const char*>(source),
                                             reinterpret_cast<char*>(blob.data() + kHeaderSize),
                                             static_cast<int>(rawSize), bound);
    // The compressor reads packed through source, so the buffer can go back to the pool only after
    // the call.
    if (!packed.empty()) PixelBufferPool::recycle(std::move(packed));
    if (written <= 0) return {};
    blob.resize(kHeaderSize + static_cast<std::size_t>(written));
    // The blob was allocated for LZ4's worst case, which is larger than the raw pixels; this asks
    // for the unused capacity back.
    blob.shrink_to_fit();
    return blob;
}

Image decode(std::span<const uint8_t> blob) {
    if (blob.size() < kHeaderSize || std::memcmp(blob.data(), kTag, sizeof kTag) != 0) return {};
    const uint32_t width = getU32(blob.data() + 4);
    const uint32_t height = getU32(blob.data() + 8);
    if (width == 0 || height == 0) return {};
    const uint64_t rawSize = uint64_t{width} * height * Image::kBytesPerPixel;
    if (rawSize > static_cast<uint64_t>(LZ4_MAX_INPUT_SIZE)) return {};
    const std::span<const uint8_t> payload = blob.subspan(kHeaderSize);
    if (payload.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return {};

    std::vector<uint8_t> pixels = PixelBufferPool::takeZeroed(static_cast<std::size_t>(rawSize));
    const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(payload.data()),
                                        reinterpret_cast<char*>(pixels.data()),
                                        static_cast<int>(payload.size()), static_cast<int>(rawSize));
    // LZ4 returns a negative value for a malformed block and a smaller count for one that holds
    // too little. A 2x2 image must give exactly 16 bytes.
    if (got != static_cast<int>(rawSize)) {
        PixelBufferPool::recycle(std::move(pixels));
        return {};
    }
    return Image::adopt(static_cast<int>(width), static_cast<int>(height), std::move(pixels));
}

} // namespace movlark::LosslessFrameCodec
