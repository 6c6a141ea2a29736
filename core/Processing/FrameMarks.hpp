#pragma once

#include "Platform/Canvas.hpp"
#include "Types/Image.hpp"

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

} // namespace movlark
