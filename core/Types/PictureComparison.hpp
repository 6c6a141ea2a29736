#pragma once

#include "Types/Image.hpp"

namespace movlark {

// Do two frames show the same picture? Every pixel is compared, so a change as small as a typed
// character or a moved caret makes them differ; what is allowed is a difference of up to
// `channelTolerance` (0 to 255) in each colour byte (B, G, R) of a pixel, the size of encoder or
// scaling noise; alpha is not compared.
// Images of different sizes, and null or empty images, never look alike. Cost: one pass over both
// images' bytes at most (it stops at the first row that differs); no copies.
bool picturesLookAlike(const Image& a, const Image& b, int channelTolerance);

} // namespace movlark
