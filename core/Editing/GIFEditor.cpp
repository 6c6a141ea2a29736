#include "Editing/GIFEditor.hpp"

#include "Platform/Canvas.hpp"
#include "Types/PictureLimit.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace movlark {

namespace {

// The picture redrawn on a canvasWidth × canvasHeight black canvas, scaled to fit and centred;
// the picture itself when it already has that size or cannot be redrawn.
Image fitted(const Image& image, int64_t canvasWidth, int64_t canvasHeight) {
    if (!image || (image.width() == canvasWidth && image.height() == canvasHeight)) return image;
    if (canvasWidth > std::numeric_limits<int>::max() || canvasHeight > std::numeric_limits<int>::max())
        return image;
    std::optional<Canvas> canvas =
        Canvas::create(static_cast<int>(canvasWidth), static_cast<int>(canvasHeight));
    if (!canvas) return image;
    const double W = static_cast<double>(canvasWidth), H = static_cast<double>(canvasHeight);
    const double w = image.width(), h = image.height();
    const double s = std::min(W / w, H / h);
    canvas->fillRect(Rect{0, 0, W, H}, Color{0, 0, 0, 1});
    // Centred, so the same offset from the bottom (the canvas is y-up) as from the top.
    canvas->drawImage(image, Rect{(W - w * s) / 2, (H - h * s) / 2, w * s, h * s}, Interpolation::high);
    Image result = canvas->makeImage();
    return result ? result : image;
}

// The pixel rectangle (x, y, width, height) of `image` as a picture of its own.
Image cut(const Image& image, int x, int y, int width, int height) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * Image::kBytesPerPixel);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * Image::kBytesPerPixel;
    for (int row = 0; row < height; ++row)
        std::memcpy(pixels.data() + row * rowBytes,
                    image.row(y + row) + static_cast<std::size_t>(x) * Image::kBytesPerPixel, rowBytes);
    return Image::adopt(width, height, std::move(pixels));
}

// The crop rectangle clamped to the unit square; none when it is not a finite rectangle, misses
// the square or covers all of it. Whether a rectangle within it cuts anything is a matter of
// pixels: one pixel of a wide frame is less than a thousandth of it.
std::optional<Rect> clampedCrop(const Rect& to) {
    // A rectangle whose corners are not finite numbers has no place on the frame; past this
    // point every coordinate is clamped to [0, 1], so the pixel arithmetic stays in range.
    if (!std::isfinite(to.x) || !std::isfinite(to.y) || !std::isfinite(to.width) ||
        !std::isfinite(to.height) || !std::isfinite(to.x + to.width) || !std::isfinite(to.y + to.height))
        return std::nullopt;
    const Rect c = to.intersection(Rect{0, 0, 1, 1});
    if (c.width <= 0 || c.height <= 0) return std::nullopt;
    if (c.minX() <= 0 && c.minY() <= 0 && c.maxX() >= 1 && c.maxY() >= 1) return std::nullopt;
    return c;
}

} // namespace

std::optional<GIFEditor::PixelBox> GIFEditor::cropBox(const Rect& c, int64_t w, int64_t h) {
    if (w < 1 || h < 1 || w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
        return std::nullopt;
    // Rounded to the nearest pixel, halves away from zero.
    const int64_t x = static_cast<int64_t>(std::round(c.minX() * static_cast<double>(w)));
    const int64_t y = static_cast<int64_t>(std::round(c.minY() * static_cast<double>(h)));
    int64_t cw = static_cast<int64_t>(std::round(c.width * static_cast<double>(w)));
    int64_t ch = static_cast<int64_t>(std::round(c.height * static_cast<double>(h)));
    const int64_t rw = w - x, rh = h - y;
    if (rw < 1 || rh < 1) return std::nullopt;
    cw = std::min(std::max<int64_t>(cw, 1), rw);
    ch = std::min(std::max<int64_t>(ch, 1), rh);
    return PixelBox{static_cast<int>(x), static_cast<int>(y), static_cast<int>(cw), static_cast<int>(ch)};
}

std::optional<FrameList> GIFEditor::trimmedFrames(const FrameList& frames, ClosedRange keeping) {
    const int64_t n = static_cast<int64_t>(frames.size());
    if (n == 0) return std::nullopt;
    const int64_t lo = std::max<int64_t>(keeping.lower, 0);
    const int64_t hi = std::min<int64_t>(keeping.upper, n - 1);
    if (hi < lo) return std::nullopt;
    if (keeping.lower <= 0 && keeping.upper >= n - 1) return std::nullopt;
    return frames.slice(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi) + 1);
}

std::optional<FrameList> GIFEditor::removingFrames(const FrameList& frames, const std::set<int64_t>& at) {
    const int64_t n = static_cast<int64_t>(frames.size());
    if (n == 0) return std::nullopt;
    std::vector<bool> removed(frames.size(), false);
    int64_t valid = 0;
    for (int64_t index : at) {
        if (index < 0 || index >= n) continue;
        removed[static_cast<std::size_t>(index)] = true;
        ++valid;
    }
    if (valid == 0 || valid >= n) return std::nullopt;
    std::vector<std::size_t> kept;
    kept.reserve(frames.size() - static_cast<std::size_t>(valid));
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (!removed[i]) kept.push_back(i);
    return frames.subset(kept);
}

std::optional<FrameList> GIFEditor::removingRanges(const FrameList& frames,
                                                   const std::vector<ClosedRange>& ranges) {
    const int64_t n = static_cast<int64_t>(frames.size());
    if (n == 0) return std::nullopt;
    std::set<int64_t> indexes;
    for (const ClosedRange& range : ranges) {
        const int64_t lo = std::max<int64_t>(range.lower, 0);
        const int64_t hi = std::min<int64_t>(range.upper, n - 1);
        for (int64_t i = lo; i <= hi; ++i)
            indexes.insert(i);
    }
    return removingFrames(frames, indexes);
}

std::optional<FrameList> GIFEditor::appending(const FrameList& newFrames, const FrameList& baseFrames,
                                              int64_t canvasWidth, int64_t canvasHeight) {
    // A canvas no decoded picture could have cannot be drawn on: refused rather than leaving the
    // new frames at their own sizes.
    if (!PictureLimit::allows(canvasWidth, canvasHeight) || newFrames.empty()) return std::nullopt;
    FrameList fittedFrames = newFrames.transformed(
        [canvasWidth, canvasHeight](const Image& image) { return fitted(image, canvasWidth, canvasHeight); });
    return baseFrames.appending(fittedFrames);
}

std::optional<FrameList> GIFEditor::croppedFrames(const FrameList& frames, const Rect& to) {
    if (frames.empty()) return std::nullopt;
    const std::optional<Rect> clamped = clampedCrop(to);
    if (!clamped) return std::nullopt;
    const Rect c = *clamped;
    // Pictures already in memory are measured now, so a rectangle that leaves nothing of one of
    // them is refused up front; the others are measured as they are read.
    // A rectangle that keeps every pixel of every one of them crops nothing.
    if (frames.isResident()) {
        bool cuts = false;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const Image image = frames.cachedImage(i);
            const std::optional<PixelBox> box =
                image ? cropBox(c, image.width(), image.height()) : std::nullopt;
            if (!box) return std::nullopt;
            cuts = cuts || box->x > 0 || box->y > 0 || box->width < image.width() ||
                   box->height < image.height();
        }
        if (!cuts) return std::nullopt;
    }
    return frames.transformed([c](const Image& image) {
        const std::optional<PixelBox> box = cropBox(c, image.width(), image.height());
        if (!box) throw std::runtime_error("the crop leaves no pixel of a frame");
        Image piece = cut(image, box->x, box->y, box->width, box->height);
        if (!piece) throw std::runtime_error("a frame could not be cropped");
        return piece;
    });
}

} // namespace movlark
