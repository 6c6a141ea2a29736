/*
 * Computes one scaled, centred rectangle for the fit mode and draws the image into it on a canvas
 * of the target size. plan() draws nothing itself: its draw functions call fit() later through a
 * pointer to this object, so the fitter must outlive the planned frames.
 */
#include "Processing/SizeFitter.hpp"

#include "Processing/FrameDelay.hpp"

#include <algorithm>

namespace movlark {

Rect SizeFitter::placement(int sourceWidth, int sourceHeight) const {
    const double W = width_, H = height_;
    if (mode_ == FitMode::stretch || sourceWidth < 1 || sourceHeight < 1) return {0, 0, W, H};
    const double sx = W / sourceWidth, sy = H / sourceHeight;
    // The smaller ratio keeps the whole picture visible, the larger leaves no gap. A 100×50 image
    // on 200×200 has ratios 2 and 4: contain draws 200×100 at y 50, cover 400×200 at x −100.
    const double s = mode_ == FitMode::contain ? std::min(sx, sy) : std::max(sx, sy);
    const double w = sourceWidth * s, h = sourceHeight * s;
    return {(W - w) / 2, (H - h) / 2, w, h};
}

Image SizeFitter::fit(const Image& image) const {
    if (width_ <= 0 || height_ <= 0 || !image) return image;
    if (image.width() == width_ && image.height() == height_) return image;
    std::optional<Canvas> canvas = Canvas::create(width_, height_);
    if (!canvas) return image;
    canvas->fillRect({0, 0, double(width_), double(height_)}, padColor_);
    canvas->drawImage(image, placement(image.width(), image.height()), Interpolation::high);
    Image result = canvas->makeImage();
    return result ? result : image;
}

std::vector<PlannedFrame> SizeFitter::plan(const std::vector<TimestampedFrame>& frames, const FramePictures&,
                                           const std::vector<InputEvent>&, int fps) const {
    std::vector<PlannedFrame> out;
    out.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        out.push_back({i, frameDelay(frames, i, 1.0 / fps), frames[i].sourceTimestamp,
                       [this](const Image& image) { return fit(image); }});
    return out;
}

} // namespace movlark
