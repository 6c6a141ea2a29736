#pragma once

#include "StatusBar/StatusIconAppearance.hpp"

#include <QColor>
#include <QPixmap>

#include <string_view>

namespace movlark::TrayIconPainter {

// The tray's pictures, drawn with QPainter at an exact pixel size (no icon theme): the program's
// own picture ("tray") and the phase symbols "viewfinder", "viewfinder.rectangular", "timer",
// "record.circle.fill", "pause.circle.fill" and "gearshape.2".

bool isKnown(std::string_view image);

// The colour of a tint; `plain` is used for none (the panel's text colour).
QColor tintColor(StatusTint tint, const QColor& plain);

// `image` drawn `sizePx` square in `color`, turned by `angleDegrees` counter-clockwise about the
// centre. An opacity of 0 gives a wholly transparent pixmap of the same size; an unknown image
// gives the program's own picture.
QPixmap render(std::string_view image, int sizePx, const QColor& color, double angleDegrees = 0, double opacity = 1);

} // namespace movlark::TrayIconPainter
