/*
 * Pure arithmetic that turns a window's frame, scale and optional crop into the rectangle to
 * capture, the even output size and the matching area on the display.
 */
#include "Capture/CaptureGeometry.hpp"

#include <cmath>

namespace movlark::CaptureGeometry {

int64_t evenPixelCount(double points, double scale) {
    double pixels = points * scale;
    // The upper bound lies just under the int64 maximum, so the cast below stays defined. Clearing
    // the lowest bit then rounds down: 100.5 points at scale 2 are 201 pixels and give 200, and
    // anything under 2 pixels gives 0.
    if (!std::isfinite(pixels) || pixels <= 0 || pixels >= 9.0e18) return 0;
    return static_cast<int64_t>(pixels) & ~int64_t{1};
}

double titleBarHeight(std::span<const uint32_t> managerExtents, std::span<const uint32_t> clientMargins,
                      std::optional<double> clientTitleBarBottom) {
    // Index 2 is the top extent, so {1, 1, 28, 1} gives 28. A top of 0 falls through to the
    // client's own values.
    if (managerExtents.size() == 4 && managerExtents[2] > 0) return managerExtents[2];
    if (clientTitleBarBottom && std::isfinite(*clientTitleBarBottom) && *clientTitleBarBottom > 0)
        return *clientTitleBarBottom;
    return clientMargins.size() == 4 ? clientMargins[2] : 0.0;
}

WindowPlan planWindowCapture(const Rect& windowFrame, double scale, double titleBarHeight,
                             const std::optional<Rect>& cropRect,
                             const std::optional<Rect>& windowSourceRect) {
    WindowPlan plan;
    if (windowSourceRect) {
        // This rectangle is already measured from the top of the frame, so no title bar height is
        // added.
        const Rect& s = *windowSourceRect;
        plan.sourceRect = s;
        plan.outputWidth = evenPixelCount(s.width, scale);
        plan.outputHeight = evenPixelCount(s.height, scale);
        plan.effectiveFrame = {windowFrame.x + s.x, windowFrame.y + s.y, s.width, s.height};
        plan.isCropped = true;
    } else if (cropRect) {
        const Rect& c = *cropRect;
        // With the window at (100, 50), a title bar of 30 and a crop of 200 by 100 at (10, 20),
        // the source starts at (10, 50) and the effective frame at (110, 100).
        plan.sourceRect = Rect{c.x, c.y + titleBarHeight, c.width, c.height};
        plan.outputWidth = evenPixelCount(c.width, scale);
        plan.outputHeight = evenPixelCount(c.height, scale);
        plan.effectiveFrame = {windowFrame.x + c.x, windowFrame.y + titleBarHeight + c.y, c.width, c.height};
        plan.isCropped = true;
    } else {
        plan.outputWidth = evenPixelCount(windowFrame.width, scale);
        plan.outputHeight = evenPixelCount(windowFrame.height, scale);
        plan.effectiveFrame = windowFrame;
        plan.isCropped = false;
    }
    return plan;
}

} // namespace movlark::CaptureGeometry
