/*
 * Builds shared pictures from pixel buffers, checking the dimensions before any allocation or
 * wrapping. Every route ends in the adopt overload that takes a row length, and bad input yields a
 * null image, not an exception.
 */
#include "Types/Image.hpp"

#include "Types/PixelBufferPool.hpp"

#include <limits>

namespace movlark {

namespace {
bool validSize(int width, int height, int bytesPerRow) {
    if (width <= 0 || height <= 0) return false;
    // Comes before the next line so that width * 4 cannot overflow int; the widest accepted
    // picture is 536870911 pixels.
    if (width > std::numeric_limits<int>::max() / Image::kBytesPerPixel) return false;
    if (bytesPerRow < width * Image::kBytesPerPixel) return false;
    // Dividing avoids overflow in height * bytesPerRow, and the divisor is positive by now.
    return static_cast<std::size_t>(height) <= std::numeric_limits<std::size_t>::max() / bytesPerRow;
}
} // namespace

Image Image::adopt(int width, int height, int bytesPerRow, std::vector<uint8_t> pixels,
                   std::optional<IndexedPixels> indexed) {
    if (!validSize(width, height, bytesPerRow)) return {};
    if (pixels.size() < static_cast<std::size_t>(height) * bytesPerRow) return {};
    // A palette form of the wrong length is dropped, while the picture itself is kept.
    if (indexed && indexed->indices.size() != static_cast<std::size_t>(width) * height) indexed.reset();
    // The last holder hands the pixel buffer back for the next frame canvas.
    std::shared_ptr<ImageData> data(new ImageData, [](ImageData* d) {
        PixelBufferPool::recycle(std::move(d->pixels));
        delete d;
    });
    data->width = width;
    data->height = height;
    data->bytesPerRow = bytesPerRow;
    data->pixels = std::move(pixels);
    data->indexed = std::move(indexed);
    return Image(std::move(data));
}

Image Image::adopt(int width, int height, std::vector<uint8_t> pixels, std::optional<IndexedPixels> indexed) {
    if (width <= 0 || width > std::numeric_limits<int>::max() / kBytesPerPixel) return {};
    return adopt(width, height, width * kBytesPerPixel, std::move(pixels), std::move(indexed));
}

Image Image::transparent(int width, int height) {
    // Needed ahead of validSize because its argument already multiplies the width.
    if (width <= 0 || width > std::numeric_limits<int>::max() / kBytesPerPixel) return {};
    if (!validSize(width, height, width * kBytesPerPixel)) return {};
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * kBytesPerPixel, 0);
    return adopt(width, height, std::move(pixels));
}

} // namespace movlark
