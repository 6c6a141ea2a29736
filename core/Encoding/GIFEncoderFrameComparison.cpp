#include "Encoding/GIFEncoder.hpp"

#include "Types/PixelBufferPool.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace movlark {

namespace {

constexpr int kSimilarityChannelTolerance = 10;

bool channelsDiffer(const uint8_t* a, const uint8_t* b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > tolerance) return true;
    return false;
}

} // namespace

bool GIFEncoder::compressedFramesAreSimilar(const Image& a, const Image& b) {
    if (!a || !b) return false;
    if (a.width() != b.width() || a.height() != b.height()) return false;
    if (a.bitsPerPixel() < 24 || b.bitsPerPixel() < 24) return false;

    const int64_t width = a.width();
    const int64_t pixelCount = width * a.height();
    if (pixelCount < 1) return false;
    const int64_t step = pixelCount > 99 ? pixelCount / 100 : 1;
    const int64_t limit = pixelCount > 99 ? 6 : pixelCount / 20 + 1;

    const std::size_t aBytesPerPixel = a.bitsPerPixel() / 8, bBytesPerPixel = b.bitsPerPixel() / 8;
    int64_t differing = 0;
    for (int64_t s = 0; s < pixelCount; s += step) {
        const auto row = static_cast<std::size_t>(s / width), column = static_cast<std::size_t>(s % width);
        const std::size_t aOffset = row * a.bytesPerRow() + column * aBytesPerPixel;
        const std::size_t bOffset = row * b.bytesPerRow() + column * bBytesPerPixel;
        // A buffer that ends early cannot hold more evidence of change.
        if (aOffset + 2 >= a.byteCount() || bOffset + 2 >= b.byteCount()) return true;
        if (channelsDiffer(a.bytes() + aOffset, b.bytes() + bOffset, kSimilarityChannelTolerance) &&
            ++differing >= limit)
            return false;
    }
    return true;
}

Image GIFEncoder::createDiffFrame(const Image& current, const Image& previous, int tolerance) {
    std::optional<ChangedRegion::PixelRegion> drawn;
    return createDiffFrame(current, previous, tolerance, drawn);
}

Image GIFEncoder::createDiffFrame(const Image& current, const Image& previous, int tolerance,
                                  std::optional<ChangedRegion::PixelRegion>& drawn) {
    drawn.reset();
    if (!current || !previous) return {};
    if (current.width() != previous.width() || current.height() != previous.height()) return {};

    const int width = current.width(), height = current.height();
    const std::size_t outRowBytes = static_cast<std::size_t>(width) * Image::kBytesPerPixel;
    std::vector<uint8_t> out = PixelBufferPool::takeZeroed(outRowBytes * height);
    int left = width, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* now = current.row(y);
        const uint8_t* before = previous.row(y);
        uint8_t* dst = out.data() + y * outRowBytes;
        int rowLeft = width, rowRight = -1;
        for (int x = 0; x < width; ++x, now += 4, before += 4, dst += 4) {
            if (!channelsDiffer(now, before, tolerance)) continue;
            dst[0] = now[0];
            dst[1] = now[1];
            dst[2] = now[2];
            dst[3] = 255;
            if (rowRight < 0) rowLeft = x;
            rowRight = x;
        }
        if (rowRight < 0) continue;
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, rowLeft);
        right = std::max(right, rowRight);
    }
    if (top >= 0) drawn = ChangedRegion::PixelRegion{left, top, right - left + 1, bottom - top + 1};
    return Image::adopt(width, height, std::move(out));
}

} // namespace movlark
