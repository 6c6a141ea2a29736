#pragma once

#include <cstdint>

namespace movlark {

// The width to give ResolutionScaler so that a width × height picture fits a square of
// `maxSide` pixels, keeping its aspect ratio and never enlarging: the picture's own width when it
// fits already, else the scaled width rounded to the nearest pixel and at least 2 (the scaler's
// narrowest). Library stills and hover frames both use it, so the two match.
int thumbnailFitWidth(std::int64_t width, std::int64_t height, double maxSide);

} // namespace movlark
