/*
 * Turns rectangles and measured text sizes into the positions, line widths and alphas that the
 * selection overlay and window picker draw with. Selections and windows are standardized before
 * their edges are read. The selection label's text origin is computed first and its background
 * derived from it, while the picker label goes the other way, from background to text origin.
 * Nothing here holds state.
 */
#include "Recording/OverlayGeometry.hpp"

namespace movlark::OverlayGeometry {

double dimmingAlpha(bool increaseContrast) {
    return increaseContrast ? 0.45 : 0.35;
}
double outlineWidth(bool increaseContrast) {
    return increaseContrast ? 3 : 2;
}

bool isLargeEnough(const Rect& selection) {
    Rect r = selection.standardized();
    return r.width >= kMinimumSelection && r.height >= kMinimumSelection;
}

std::string sizeLabelText(const Rect& selection) {
    Rect r = selection.standardized();
    return std::to_string(static_cast<long long>(r.width)) + " \u00D7 " +
           std::to_string(static_cast<long long>(r.height));
}

Point sizeLabelOrigin(const Rect& selection, Size text) {
    Rect r = selection.standardized();
    double y = r.minY() - text.height - 12;
    // With text 14 high, a selection whose bottom is at 100 puts the label at 74; a bottom at 20
    // would give -6, so the label moves above the top edge.
    if (y < 2) y = r.maxY() + 6;
    return {r.midX() - text.width / 2, y};
}

Rect sizeLabelBackground(Point o, Size text) {
    return {o.x - 6, o.y - 3, text.width + 12, text.height + 6};
}

std::array<Point, 8> handlePoints(const Rect& selection) {
    Rect r = selection.standardized();
    return {Point{r.minX(), r.minY()}, Point{r.midX(), r.minY()}, Point{r.maxX(), r.minY()},
            Point{r.minX(), r.midY()}, Point{r.maxX(), r.midY()}, Point{r.minX(), r.maxY()},
            Point{r.midX(), r.maxY()}, Point{r.maxX(), r.maxY()}};
}

Rect handleSquare(Point handle) {
    return {handle.x - 3, handle.y - 3, 6, 6};
}

Point centredTextOrigin(const Rect& bounds, Size text) {
    return {bounds.midX() - text.width / 2, bounds.midY() - text.height / 2};
}

double pickerDimmingAlpha(bool increaseContrast) {
    return increaseContrast ? 0.4 : 0.3;
}
double pickerLineWidth(bool increaseContrast) {
    return increaseContrast ? 4 : 3;
}

Rect pickerLabelBackground(const Rect& window, Size text) {
    Rect r = window.standardized();
    return {r.midX() - (text.width + 12) / 2, r.maxY() + 6, text.width + 12, text.height + 6};
}

Point pickerLabelTextOrigin(const Rect& background) {
    // Half of the 12 and 6 points that pickerLabelBackground adds, so the text sits centred in its
    // box.
    return {background.x + 6, background.y + 3};
}

Point pickerHelpTextOrigin(const Rect& bounds, Size text) {
    return {bounds.midX() - text.width / 2, bounds.minY() + 40};
}

} // namespace movlark::OverlayGeometry
