#pragma once

#include "Encoding/RGBColor.hpp"

#include <cstddef>
#include <vector>

namespace movlark::VarianceCutPalette {

// A palette of at most `maxColors` colours for one frame's colour samples,
// chosen to keep the squared error small: the samples are counted into a
// histogram, and the box of colours with the largest total squared error is cut
// in two across its channel of largest variance, where the two halves keep the
// least squared error, until there are `maxColors` boxes or no box holds two
// colours; each box gives its weighted mean. Samples with at most `maxColors`
// distinct colours give exactly those colours. Deterministic: the same samples
// give the same palette in the same order.
//
// Unlike the range-driven median cut of the shared palettes
// (MedianCutQuantizer), which spends entries on sparse outliers, this follows
// where the pixels are; it is what the one-image GIF writer uses for frames of
// more than 256 colours.
std::vector<RGBColor> build(const std::vector<RGBColor> &samples,
                            std::size_t maxColors);

} // namespace movlark::VarianceCutPalette
