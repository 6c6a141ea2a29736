#pragma once

#include "Types/Image.hpp"

#include <cstdint>
#include <vector>

namespace movlark {

// The frames a hovered library thumbnail plays, already scaled to the thumbnail's size: each
// image with the seconds it stays on screen. `bytes` is the pixel memory they hold.
struct HoverFrames {
    std::vector<Image> images;
    std::vector<double> delays;
    std::uint64_t bytes = 0;

    std::size_t count() const { return images.size(); }
};

} // namespace movlark
