#pragma once

class QWidget;

namespace movlark::AspectHint {

// Asks the window manager to keep `window`'s proportions at width : height while the user
// resizes it (the aspect fields of the ICCCM size hints, merged into the hints Qt wrote). Qt
// rewrites the hints when it changes the window's size limits, so callers apply it again after
// showing and after each resize. Nothing off X11 or for a size that is not positive.
void apply(QWidget* window, int width, int height);

} // namespace movlark::AspectHint
