#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <string_view>

class QPainter;

namespace movlark::SymbolPainter {

// The interface's symbols, painted with QPainter paths in one colour (no icon theme, no SVG), by
// the names the panels use: "play.circle.fill", "pause.circle.fill", "stop.circle.fill",
// "xmark.circle.fill", "square.and.arrow.down.fill", "square.and.arrow.up",
// "pencil.tip.crop.circle", "pencil.tip.crop.circle.fill", "arrow.up.right", "rectangle",
// "highlighter", "textformat".

bool isKnown(std::string_view name);

// Paints the symbol centred in `box`, as large as fits a square; false (nothing painted) for an
// unknown name. The painter's state is restored afterwards.
bool paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);

// The symbol drawn in one colour as an icon of `size` × `size` points (at the screens' pixel
// ratios); a null icon for an unknown name.
QIcon coloredSymbol(std::string_view name, const QColor& color, int size = 16);

} // namespace movlark::SymbolPainter
