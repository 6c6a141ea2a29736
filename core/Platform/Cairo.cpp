/*
 * Adds plain and rounded rectangles to a Cairo path, leaving filling, stroking or clipping to the
 * caller.
 */
#include "Platform/Cairo.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace movlark::cairo {

void addRectPath(cairo_t* cr, const Rect& rect) {
    const Rect r = rect.standardized();
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
}

void addRoundedRectPath(cairo_t* cr, const Rect& rect, double cornerRadius) {
    const Rect r = rect.standardized();
    const double radius =
        std::isfinite(cornerRadius) ? std::clamp(cornerRadius, 0.0, std::min(r.width, r.height) / 2) : 0;
    if (radius <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    using std::numbers::pi;
    const double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    // Keeps cairo_arc from drawing a line from the caller's current point to the first corner.
    cairo_new_sub_path(cr);
    // cairo_arc links each arc to the previous one by a straight line, which makes the sides.
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -pi / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, pi / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, pi / 2, pi);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

} // namespace movlark::cairo
