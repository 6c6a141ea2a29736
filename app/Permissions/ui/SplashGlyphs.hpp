#pragma once

#include <QBrush>
#include <QRectF>

#include <string_view>

class QPainter;

namespace movlark::SplashGlyphs {

// The splash's and tutorial's own symbols, drawn with QPainter paths filled with `brush`:
// "command.square.fill", "rectangle.dashed", "doc.on.clipboard.fill", "checkmark.circle.fill",
// "stop.fill", "square.and.arrow.down". Centred in `box`, as large as fits a square; false (nothing
// drawn) for another name. The painter's state is restored afterwards.
bool paint(QPainter& painter, std::string_view name, const QRectF& box, const QBrush& brush);

} // namespace movlark::SplashGlyphs
