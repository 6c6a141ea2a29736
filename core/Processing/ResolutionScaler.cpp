/*
 * Plans one output frame per input frame, deferring the scaling to a callback that works out the
 * size from the picture it is handed.
 */
#include "Processing/ResolutionScaler.hpp"

#include "Processing/FrameDelay.hpp"

#include "Platform/Canvas.hpp"

#include <cmath>

namespace movlark {

std::optional<std::pair<int, int>> ResolutionScaler::scaledSize(int sourceWidth, int sourceHeight) const {
    // Images within the limit skip the rounding below too, so an odd size passes through
    // unchanged.
    if (sourceWidth <= maxWidth_) return std::nullopt;
    const double height = std::round(sourceHeight * (static_cast<double>(maxWidth_) / sourceWidth));
    // Clear the lowest bit of both sides: even dimensions, rounded down.
    const int evenHeight = static_cast<int>(static_cast<long long>(height) & ~1LL);
    // With a limit of 1001, 1920 × 1080 gives a height of 563.06, rounded to 563 and then cut to
    // 562, and a width of 1000.
    return std::pair{maxWidth_ & ~1, evenHeight};
}

Image ResolutionScaler::scale(const Image& image) const {
    if (!image) return image;
    auto size = scaledSize(image.width(), image.height());
    if (!size) return image;
    std::optional<Canvas> canvas = Canvas::create(size->first, size->second);
    if (!canvas) return image;
    canvas->drawImage(image, {0, 0, double(size->first), double(size->second)}, Interpolation::high);
    Image result = canvas->makeImage();
    return result ? result : image;
}

std::vector<PlannedFrame> ResolutionScaler::plan(const std::vector<TimestampedFrame>& frames,
                                                 const FramePictures&, const std::vector<InputEvent>&,
                                                 int fps) const {
    std::vector<PlannedFrame> out;
    out.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // An only frame keeps its own duration when it knows one.
        const double delay =
            frames.size() == 1 ? frames[0].duration.value_or(1.0 / fps) : frameDelay(frames, i, 1.0 / fps);
        // The callback holds a bare pointer to this scaler, which must therefore outlive the
        // planned frames.
        out.push_back({i, delay, std::nullopt, [this](const Image& image) { return scale(image); }});
    }
    return out;
}

} // namespace movlark
