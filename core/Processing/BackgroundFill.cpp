/*
 * Lays each frame over a solid colour. Planning sets only indexes, delays and draw functions;
 * onBackground does the pixel work when a draw function is called with its picture.
 */
#include "Processing/BackgroundFill.hpp"

#include "Processing/FrameDelay.hpp"
#include "Processing/TitleCardRenderer.hpp"

namespace movlark {

namespace {

Image onBackground(const Image& image, const Color& color) {
    if (!image) return image;
    std::optional<Canvas> canvas = Canvas::create(image.width(), image.height());
    // When no canvas or no result image can be made, the frame is kept as it was.
    if (!canvas) return image;
    const Rect whole{0, 0, double(image.width()), double(image.height())};
    // The fill has to come before the picture, or it would cover it.
    canvas->fillRect(whole, color);
    canvas->drawImage(image, whole);
    Image filled = canvas->makeImage();
    return filled ? filled : image;
}

} // namespace

BackgroundFill::BackgroundFill(std::string_view hex) : color_(TitleCardRenderer::parseHexColor(hex)) {}

std::vector<PlannedFrame> BackgroundFill::plan(const std::vector<TimestampedFrame>& frames,
                                               const FramePictures&, const std::vector<InputEvent>&,
                                               int fps) const {
    std::vector<PlannedFrame> out;
    out.reserve(frames.size());
    // A local copy lets each draw function hold the colour itself and not a pointer to this
    // object.
    const Color color = color_;
    for (std::size_t i = 0; i < frames.size(); ++i)
        out.push_back({i, frameDelay(frames, i, 1.0 / fps), std::nullopt,
                       [color](const Image& image) { return onBackground(image, color); }});
    return out;
}

} // namespace movlark
