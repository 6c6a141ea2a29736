#pragma once

#include "Types/Image.hpp"

#include <cstdint>
#include <vector>

namespace movlark::SingleImageGIFEncoder {

// A complete one-image GIF of `image`, in memory, written with giflib: a global colour table,
// no local one, and a graphic control extension with a transparent index when the image has
// fully transparent pixels. No delay and no looping block.
//
// Colours: an indexed image keeps its own palette and indices; an image with at most 256
// colours (255 when one index is needed for transparency) gets an exact table; anything else
// is reduced with the median cut over evenly spread samples and mapped to the nearest entry,
// without dithering. Translucent pixels are written with their un-premultiplied colour, opaque.
//
// Throws MuxError::encoderFailed when giflib fails or the image cannot be written (no image,
// a side above 65535).
std::vector<uint8_t> encode(const Image& image);

} // namespace movlark::SingleImageGIFEncoder
