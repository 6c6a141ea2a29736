#pragma once

#include "Encoding/Muxing/ChangedRegion.hpp"
#include "Types/Image.hpp"

#include <cstdint>
#include <vector>

namespace movlark::SingleImagePNGEncoder {

// The two 8-bit pixel layouts an APNG's frames are brought to.
enum class Layout {
    opaque,    // RGB, colour type 2: colour as stored (premultiplied colour is the colour over black)
    withAlpha, // RGBA, colour type 6: colour un-premultiplied
};

// True when every pixel of the image is fully opaque.
bool isOpaque(const Image& image);

// A complete PNG of `image` in memory in the given layout, with an sRGB chunk (the frames are
// sRGB) and no other ancillary chunks. Never a palette PNG. Each row is filtered with the filter
// that minimises its signed sum, unless leaving every row unfiltered gives smaller data (screen
// content often does); deflate at level 6. Throws MuxError::encoderFailed when zlib fails.
std::vector<uint8_t> encode(const Image& image, Layout layout);
// The same for `region` of `image` alone, read in place: the bytes of encode() on a cropped copy.
// The region must lie inside the picture.
std::vector<uint8_t> encode(const Image& image, Layout layout, const ChangedRegion::PixelRegion& region);

} // namespace movlark::SingleImagePNGEncoder
