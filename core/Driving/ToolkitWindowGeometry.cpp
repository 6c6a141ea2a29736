/*
 * Works out by arithmetic on rectangles how far a toolkit's extents are off the screen's and where
 * a self-drawn title bar ends.
 */
#include "Driving/ToolkitWindowGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace movlark::ToolkitWindowGeometry {

Point extentsOffset(const Rect& asScreen, const Rect& asWindow, const Rect& clientFrame,
                    std::span<const uint32_t> clientSideMargins) {
    if (asScreen != asWindow) return {0, 0};
    double left = 0, top = 0;
    if (clientSideMargins.size() == 4) {
        left = clientSideMargins[0];
        top = clientSideMargins[2];
    } else {
        // A frame 1052 wide around a window 1000 wide gives 26; a window larger than its frame
        // gives 0, not a negative margin.
        left = std::max(0.0, std::floor((clientFrame.width - asWindow.width) / 2));
        top = std::max(0.0, std::floor((clientFrame.height - asWindow.height) / 2));
    }
    return {clientFrame.x + left - asWindow.x, clientFrame.y + top - asWindow.y};
}

std::optional<double> titleBarBottom(const Rect& toplevel, std::span<const Rect> breadthFirst,
                                     double toplevelTop) {
    if (toplevel.width <= 0 || toplevel.height <= 0) return std::nullopt;
    // Toolkits draw a title bar's edges a pixel or two past the window's.
    constexpr double slack = 2;
    for (const Rect& element : breadthFirst) {
        const bool atTop = std::abs(element.y - toplevel.y) <= slack;
        const bool spans = element.x <= toplevel.x + slack &&
                           element.x + element.width >= toplevel.x + toplevel.width - slack;
        // In a window 600 tall, 199 passes and 200 does not, which keeps full-size containers from
        // matching.
        const bool strip = element.height > 0 && element.height < toplevel.height / 3;
        // With toplevel.y 10, an element at 10 that is 40 tall and toplevelTop 5, the bottom is
        // row 45.
        if (atTop && spans && strip) return toplevelTop + (element.y + element.height - toplevel.y);
    }
    return std::nullopt;
}

} // namespace movlark::ToolkitWindowGeometry
