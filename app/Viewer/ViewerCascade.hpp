#pragma once

#include "Types/Geometry.hpp"

#include <vector>

namespace movlark::ViewerCascade {

// Where a new viewer window goes so that every viewer stays findable, whatever the sizes: a
// viewer opened later never covers more than kMostCovered of an earlier one's area (together
// with the others opened after it), and the new one lies wholly on the visible area.
//
// Candidates are the points of a kStep grid from the area's top-left corner, tried as a cascade:
// down the diagonal from that corner, then the diagonals starting further right along the top
// edge, then those starting further down the left edge; then the places against the open
// viewers' edges and the area's. A candidate within half a step of an open viewer's corner is
// passed over, so windows of one size step apart. The first candidate that covers no open viewer
// beyond the limit wins; when none can (a screen holding more than it can show), the one that
// covers the worst-covered viewer least. A window larger than the area goes to its top-left
// corner.
//
// Coordinates are the screen's, top-left origin, y down; `visibleFrame` is the usable area of
// the screen and `openViewers` the frames of the viewers already open, in the order they opened.
inline constexpr double kStep = 28;
inline constexpr double kMostCovered = 0.9;
Point topLeft(Size window, Rect visibleFrame, const std::vector<Rect>& openViewers);

// The share (0 to 1) of `viewer`'s area that `over` cover together.
double coveredShare(const Rect& viewer, const std::vector<Rect>& over);

} // namespace movlark::ViewerCascade
