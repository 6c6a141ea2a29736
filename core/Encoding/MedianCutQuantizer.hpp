#pragma once

#include "Encoding/RGBColor.hpp"
#include "Types/Image.hpp"

#include <optional>
#include <vector>

namespace movlark::MedianCutQuantizer {

// About `maxSamples` colours spread evenly over the image in raster order (every
// (p / min(p, maxSamples))-th pixel, so between maxSamples and just under twice that). The
// pixel bytes are read as stored: blue, green, red, so premultiplied colour for translucent
// pixels. No colours for no image or a non-positive sample count.
std::vector<RGBColor> sampleColors(const Image& image, int maxSamples);

// A median-cut palette of at most `maxColors` colours. When `maxColors` is at least the number
// of colours given, the distinct colours (in order of first occurrence). Otherwise boxes are
// split, widest range first, until there are `maxColors`; each box gives its average colour, so
// the palette may repeat a colour.
std::vector<RGBColor> buildPalette(const std::vector<RGBColor>& colors, int maxColors);

// The image mapped onto the palette (nearest colour, lowest index on ties): an opaque image whose
// indexed form carries the palette (first 256 entries) and one index per pixel. None for no
// image or an empty palette.
std::optional<Image> quantize(const Image& image, const std::vector<RGBColor>& palette);

} // namespace movlark::MedianCutQuantizer
