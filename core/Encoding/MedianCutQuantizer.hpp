#pragma once

#include "Encoding/RGBColor.hpp"
#include "Types/Image.hpp"

#include <cstddef>
#include <optional>
#include <vector>

namespace movlark::MedianCutQuantizer {

// About `maxSamples` colours (at least that many, fewer than twice) from a grid spread evenly
// over the image in both directions, one pixel per cell, rows first; every pixel, in raster
// order, when the image has no more than `maxSamples`. Where in its cell the pixel lies is a
// fixed hash of the cell and of `pass`, so the same call gives the same samples, and the frames
// of a still scene sampled with passes 0, 1, 2, … show different pixels. The pixel bytes are read as stored: blue, green, red, so premultiplied
// colour for translucent pixels. No colours for no image or a non-positive sample count.
std::vector<RGBColor> sampleColors(const Image& image, int maxSamples, std::size_t pass = 0);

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
