#pragma once

#include "Types/Geometry.hpp"

#include <vector>

namespace movlark::ViewerCascade {

// Where a new viewer window goes so that it does not lie exactly over one already open: the
// centre of the visible area, moved down and right by kStep while an open viewer's top-left
// corner lies within half a step of it. A step that would leave the visible area starts a new
// diagonal from the area's top edge, one step further right each time. Coordinates are the
// screen's, top-left origin, y down; `visibleFrame` is the usable area of the screen and
// `openCorners` the top-left corners of the viewers already open. A window larger than the area
// goes to the area's top-left corner.
inline constexpr double kStep = 28;
Point topLeft(Size window, Rect visibleFrame, const std::vector<Point>& openCorners);

} // namespace movlark::ViewerCascade
