/*
 * Copies the pixel rows below the title bar into a new, shorter image. plan() puts that work off:
 * its draw functions call crop() through a pointer to this object, which must outlive them, and
 * its frames carry no source time.
 */
#include "Processing/TitleBarCropper.hpp"

#include "Processing/FrameDelay.hpp"

#include <cmath>
#include <cstring>
#include <new>

namespace movlark {

Image TitleBarCropper::crop(const Image& image) const {
    const double rows = std::round(titleBarHeight_ * scaleFactor_); // halves away from zero
    // The checks run while `rows` is still a double, because casting a non-finite or oversized
    // value to int is undefined. Requiring a height above `rows` also leaves at least one row.
    if (!image || !std::isfinite(rows) || rows < 1 || image.height() <= rows) return image;
    const int top = static_cast<int>(rows);
    const int height = image.height() - top;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * Image::kBytesPerPixel;
    try {
        std::vector<uint8_t> pixels(rowBytes * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels.data() + rowBytes * y, image.row(top + y), rowBytes);
        Image cropped = Image::adopt(image.width(), height, std::move(pixels));
        return cropped ? cropped : image;
    } catch (const std::bad_alloc&) {
        // Running out of memory costs the crop, not the frame.
        return image;
    }
}

std::vector<PlannedFrame> TitleBarCropper::plan(const std::vector<TimestampedFrame>& frames,
                                                const FramePictures&, const std::vector<InputEvent>&,
                                                int fps) const {
    std::vector<PlannedFrame> out;
    out.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        out.push_back({i, frameDelay(frames, i, 1.0 / fps), std::nullopt,
                       [this](const Image& image) { return crop(image); }});
    return out;
}

} // namespace movlark
