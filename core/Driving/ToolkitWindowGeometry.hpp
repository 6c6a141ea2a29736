#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace movlark::ToolkitWindowGeometry {

// What must be added to the extents a toolkit reports for the elements of one top-level window
// to put them in screen coordinates. `asScreen` and `asWindow` are that window's own extents as
// the toolkit answers when asked for screen and for window coordinates; `clientFrame` is its X
// window on the screen (from the window manager) and `clientSideMargins` the invisible margins
// it announced around what it draws (_GTK_FRAME_EXTENTS: left, right, top, bottom; may be empty).
//
// A toolkit that knows screen coordinates answers two different rectangles (unless the window
// sits at the screen's origin, where the answers agree and nothing is to be added): nothing to
// add. One that answers window coordinates for both (GTK 4) reports its top-level widget at the
// origin, which sits inside the X window by the margins: announced ones, else an even share of
// the difference in size.
Point extentsOffset(const Rect& asScreen, const Rect& asWindow, const Rect& clientFrame,
                    std::span<const uint32_t> clientSideMargins);

// The bottom of a title bar a window draws itself, in rows from the top of its captured picture:
// the first element, in `breadthFirst` order, that lies at the top of `toplevel`, spans its width
// and is less than a third as tall. `toplevel` and the elements are in the toolkit's coordinates;
// `toplevelTop` is the row of the picture at which `toplevel` begins. None when no element
// qualifies.
std::optional<double> titleBarBottom(const Rect& toplevel, std::span<const Rect> breadthFirst,
                                     double toplevelTop);

} // namespace movlark::ToolkitWindowGeometry
