/*
 * Computes the width at which a picture fits a square without being enlarged.
 */
#include "Library/ThumbnailFit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace movlark {

int thumbnailFitWidth(std::int64_t width, std::int64_t height, double maxSide) {
    const int own = static_cast<int>(std::clamp<std::int64_t>(width, 0, std::numeric_limits<int>::max()));
    // The negated comparison also catches a NaN maxSide.
    if (width <= 0 || height <= 0 || !(maxSide > 0)) return own;
    const double scale =
        std::min({maxSide / static_cast<double>(width), maxSide / static_cast<double>(height), 1.0});
    if (scale >= 1.0) return own;
    // 1080 x 1920 into 320 gives scale 1/6 and width 180; narrower results stop at 2.
    return std::max(2, static_cast<int>(std::lround(static_cast<double>(width) * scale)));
}

} // namespace movlark
