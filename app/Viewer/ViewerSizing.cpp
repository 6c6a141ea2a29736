/*
 * Computes content sizes by plain arithmetic, without any state. The two functions that scale take
 * the smaller of the width and height ratios, so both sides fit. Minimums are applied to each side
 * after scaling and can therefore change the proportions.
 */
#include "Viewer/ViewerSizing.hpp"

#include <algorithm>

namespace movlark::ViewerSizing {

Size viewerContentSize(double w, double h, Size visible) {
    double maxW = 0.8 * visible.width;
    double maxH = 0.8 * visible.height;
    // An image without a size never needs scaling down; it takes the minimums.
    double s = (w > 0 && h > 0) ? std::min(maxW / w, maxH / h) : 1;
    // A 2000 × 1000 image on a 1000 × 800 area has the ratios 0.4 and 0.64; the smaller gives 800
    // × 400.
    if (s < 1) return {std::max(s * w, 200.0), std::max(s * h, 150.0)};
    return {std::max(w, 200.0), std::max(h, 150.0)};
}

std::optional<Size> actualSizeContent(double w, double h, std::optional<Size> visible) {
    if (!(w > 0 && h > 0)) return std::nullopt;
    if (!visible) return Size{w, h};
    // Each side is capped by itself, without scaling the other.
    return Size{std::min(0.9 * visible->width, w), std::min(0.9 * visible->height, h)};
}

Size previewPlayerSize(double w, double h, Size visible) {
    if (w > 0 && h > 0) {
        double maxW = std::min(600.0, 0.6 * visible.width);
        double maxH = std::min(500.0, 0.6 * visible.height) - kPreviewActionBarHeight;
        double s = std::min(maxW / w, maxH / h);
        if (s < 1) return {std::max(w * s, 320.0), std::max(h * s, 200.0)};
    }
    return {std::max(w, 320.0), std::max(h, 200.0)};
}

} // namespace movlark::ViewerSizing
