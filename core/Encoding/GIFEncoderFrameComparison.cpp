/*
 * Compares two pictures of the same size, either to tell whether one repeats the other or to build
 * a picture of just the pixels that changed. The diff begins as a zeroed buffer, receives the
 * pixels beyond the tolerance, and has their bounding box gathered during the same scan.
 */
#include "Encoding/GIFEncoder.hpp"

#include "Types/PictureComparison.hpp"
#include "Types/PixelBufferPool.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace movlark {

namespace {

constexpr int kSimilarityChannelTolerance = 10;

// Looks at the first three bytes and leaves out the fourth, alpha. A difference equal to the
// tolerance still counts as unchanged: with 10, 100 against 110 matches and 100 against 111
// differs.
bool channelsDiffer(const uint8_t* a, const uint8_t* b, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > tolerance) return true;
    return false;
}

} // namespace

bool GIFEncoder::compressedFramesAreSimilar(const Image& a, const Image& b) {
    // Whole pictures, not samples: a typed word touches a few hundred pixels of a large frame,
    // which a sparse sample almost never sees, and the frame that shows it must be kept.
    return picturesLookAlike(a, b, kSimilarityChannelTolerance);
}

Image GIFEncoder::createDiffFrame(const Image& current, const Image& previous, int tolerance) {
    std::optional<ChangedRegion::PixelRegion> drawn;
    return createDiffFrame(current, previous, tolerance, drawn);
}

Image GIFEncoder::createDiffFrame(const Image& current, const Image& previous, int tolerance,
                                  std::optional<ChangedRegion::PixelRegion>& drawn) {
    // Cleared before the early returns, so a rectangle left over from the caller's previous frame
    // cannot pass for this one's.
    drawn.reset();
    if (!current || !previous) return {};
    if (current.width() != previous.width() || current.height() != previous.height()) return {};

    const int width = current.width(), height = current.height();
    const std::size_t outRowBytes = static_cast<std::size_t>(width) * Image::kBytesPerPixel;
    // Must start at zero, because unchanged pixels are skipped below and stay transparent only
    // through their initial bytes.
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
            // x only rises, so the row's first changed pixel is its left edge and the latest one
            // its right edge.
            if (rowRight < 0) rowLeft = x;
            rowRight = x;
        }
        // A row without changes must not touch the box, or its placeholder edges would widen it.
        if (rowRight < 0) continue;
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, rowLeft);
        right = std::max(right, rowRight);
    }
    // Both edges are inclusive, hence the + 1: columns 3 to 7 make a width of 5. If no pixel
    // changed, top is still -1 and drawn stays empty.
    if (top >= 0) drawn = ChangedRegion::PixelRegion{left, top, right - left + 1, bottom - top + 1};
    return Image::adopt(width, height, std::move(out));
}

} // namespace movlark
