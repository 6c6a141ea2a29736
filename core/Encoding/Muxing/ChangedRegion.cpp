#include "Encoding/Muxing/ChangedRegion.hpp"

#include "Types/PixelBufferPool.hpp"

#include <algorithm>
#include <cstring>

namespace movlark::ChangedRegion {

namespace {

constexpr std::size_t kPixel = Image::kBytesPerPixel;

// Grows `bounds` to the columns of row `y` for which `marked(x)` holds, looking only at the
// columns outside what `bounds` already covers: once a wide change is found, later rows cost
// little.
template <typename Marked>
void growByRow(std::optional<PixelRegion>& bounds, int width, int y, Marked&& marked) {
    if (!bounds) {
        int first = 0;
        while (first < width && !marked(first))
            ++first;
        if (first == width) return;
        int last = width - 1;
        while (!marked(last))
            --last;
        bounds = PixelRegion{first, y, last - first + 1, 1};
        return;
    }
    int left = bounds->x, right = bounds->x + bounds->width - 1;
    bool any = false;
    for (int x = 0; x < left; ++x)
        if (marked(x)) {
            left = x;
            any = true;
            break;
        }
    for (int x = width - 1; x > right; --x)
        if (marked(x)) {
            right = x;
            any = true;
            break;
        }
    if (!any) {
        // Nothing outside the columns so far; the row still counts when anything inside changed.
        for (int x = bounds->x; x <= right && !any; ++x)
            any = marked(x);
        if (!any) return;
    }
    bounds->x = left;
    bounds->width = right - left + 1;
    bounds->height = y - bounds->y + 1;
}

} // namespace

std::optional<PixelRegion> opaqueBounds(const Image& image) {
    std::optional<PixelRegion> bounds;
    if (!image) return bounds;
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.row(y);
        growByRow(bounds, image.width(), y, [row](int x) { return row[x * kPixel + 3] == 255; });
    }
    return bounds;
}

std::optional<PixelRegion> differingBounds(const Image& a, const Image& b) {
    std::optional<PixelRegion> bounds;
    if (!a || !b || a.width() != b.width() || a.height() != b.height()) return bounds;
    const std::size_t rowBytes = static_cast<std::size_t>(a.width()) * kPixel;
    for (int y = 0; y < a.height(); ++y) {
        const uint8_t* ra = a.row(y);
        const uint8_t* rb = b.row(y);
        // Most rows of a screen recording do not change at all.
        if (std::memcmp(ra, rb, rowBytes) == 0) continue;
        growByRow(bounds, a.width(), y,
                  [ra, rb](int x) { return std::memcmp(ra + x * kPixel, rb + x * kPixel, kPixel) != 0; });
    }
    return bounds;
}

Image cropped(const Image& image, const PixelRegion& region) {
    const std::size_t rowBytes = static_cast<std::size_t>(region.width) * kPixel;
    std::vector<uint8_t> pixels =
        PixelBufferPool::takeForOverwrite(rowBytes * static_cast<std::size_t>(region.height));
    for (int y = 0; y < region.height; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * rowBytes,
                    image.row(region.y + y) + static_cast<std::size_t>(region.x) * kPixel, rowBytes);
    return Image::adopt(region.width, region.height, std::move(pixels));
}

} // namespace movlark::ChangedRegion
