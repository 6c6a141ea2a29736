#pragma once

#include "Platform/Canvas.hpp"
#include "Types/Image.hpp"

#include <limits>
#include <optional>
#include <utility>

namespace movlark {

// The frame-canvas step shared by every transform that draws marks on a frame: a fresh canvas of
// the frame's size with the frame drawn over it, the marks drawn by `draw` (y-up canvas
// coordinates), and the canvas content as the new image. When no canvas or image can be made the
// input image is returned, so a frame is never lost to a drawing failure. Callers decide first
// whether there is anything to draw: a frame without marks should not reach here, since this
// always costs a full-frame copy.
template <class Draw> Image drawMarksOnFrame(const Image& image, Draw&& draw) {
    if (!image) return image;
    std::optional<Canvas> canvas = Canvas::createWith(image);
    if (!canvas) return image;
    std::forward<Draw>(draw)(*canvas);
    Image result = canvas->makeImage();
    return result ? result : image;
}

// The same over a frame grown by `addedTopRows` new rows above the picture (fully transparent
// until `draw` paints them): for marks that need room of their own rather than covering content.
template <class Draw> Image drawMarksOnGrownFrame(const Image& image, int addedTopRows, Draw&& draw) {
    if (addedTopRows <= 0) return drawMarksOnFrame(image, std::forward<Draw>(draw));
    if (!image || image.height() > std::numeric_limits<int>::max() - addedTopRows) return image;
    std::optional<Canvas> canvas = Canvas::create(image.width(), image.height() + addedTopRows);
    if (!canvas) return image;
    // Canvas space is y-up: the picture keeps the bottom rows, the new ones are on top.
    canvas->drawImage(image, {0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())},
                      Interpolation::none);
    std::forward<Draw>(draw)(*canvas);
    Image result = canvas->makeImage();
    return result ? result : image;
}

} // namespace movlark
