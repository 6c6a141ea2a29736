/*
 * Derives a window's scale and top inset from the page's reported sizes, then uses them to map
 * page boxes to screen points.
 */
#include "Driving/CDPCalibration.hpp"

#include <cmath>

namespace movlark {

std::optional<CDPCalibration> CDPCalibration::make(const Rect& windowFrame, double outerWidth, double outerHeight,
                                                   double innerHeight) {
    if (!std::isfinite(outerWidth) || !std::isfinite(outerHeight) || !std::isfinite(innerHeight)) return std::nullopt;
    if (!(outerWidth > 0) || !(outerHeight > 0) || !(windowFrame.width > 0)) return std::nullopt;
    const double scale = windowFrame.width / outerWidth;
    // A 1200-point frame with outer width 1000 gives scale 1.2; outer height 800 and inner height
    // 700 then give an inset of 1.2 * 100 = 120 points.
    return CDPCalibration{windowFrame, scale, scale * (outerHeight - innerHeight)};
}

Rect CDPCalibration::contentRect() const {
    return {windowFrame.minX(), windowFrame.minY() + contentTopInset, windowFrame.width,
            windowFrame.height - contentTopInset};
}

Rect CDPCalibration::screenRect(const Rect& box) const {
    return {windowFrame.minX() + box.x * scale, windowFrame.minY() + contentTopInset + box.y * scale,
            box.width * scale, box.height * scale};
}

} // namespace movlark
