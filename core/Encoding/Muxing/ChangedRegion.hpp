#pragma once

#include "Types/Image.hpp"

#include <optional>

namespace movlark::ChangedRegion {

// A rectangle of whole pixels, top-left origin.
struct PixelRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRegion&, const PixelRegion&) = default;
};

// The smallest rectangle holding every fully opaque pixel of `image` (the drawn pixels of a diff
// frame); none when there is no such pixel.
std::optional<PixelRegion> opaqueBounds(const Image& image);

// The smallest rectangle holding every pixel whose four bytes differ between `a` and `b`; none
// when the pictures are identical. Both must have the same size.
std::optional<PixelRegion> differingBounds(const Image& a, const Image& b);

// A tightly packed copy of `region` of `image`; the region must lie inside the picture. The
// palette form, if any, is not carried over.
Image cropped(const Image& image, const PixelRegion& region);

} // namespace movlark::ChangedRegion
