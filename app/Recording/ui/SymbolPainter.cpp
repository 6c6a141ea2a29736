/*
 * Draws a fixed set of named icons as vector shapes. A table pairs each name with a drawing
 * function; paint() looks the name up, sets position and scale, and lets the function draw in
 * design units. coloredSymbol() sends the same drawing into transparent pixmaps, one per distinct
 * screen scale, and gathers them in an icon. An unknown name draws nothing and is reported by a
 * false result or an empty icon.
 */
#include "Recording/ui/SymbolPainter.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace movlark::SymbolPainter {

namespace {

// Each symbol is drawn in a 24 × 24 design box; paint() scales it into the caller's box.
using Drawer = void (*)(QPainter&, const QColor&);

// The width is in design units and scales with the symbol: 2.0 becomes 4 in a 48-unit box. Round
// caps let separately drawn lines meet without notches.
QPen strokePen(const QColor& color, double width = 2.0) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A filled disc with `cutout` punched through it, so the glyph shows what lies behind.
void filledCircleWith(QPainter& painter, const QColor& color, const QPainterPath& cutout) {
    QPainterPath disc;
    // Spans 2 to 22 on both axes. Parts of a cutout outside the disc have no effect.
    disc.addEllipse(QRectF(2, 2, 20, 20));
    painter.fillPath(disc.subtracted(cutout), color);
}

void playCircle(QPainter& painter, const QColor& color) {
    QPainterPath triangle;
    // The corners average to x = (9.5 + 17 + 9.5) / 3 = 12, so the triangle balances on the disc's
    // centre although its bounding box sits to the right.
    triangle.moveTo(9.5, 7.5);
    triangle.lineTo(17, 12);
    triangle.lineTo(9.5, 16.5);
    triangle.closeSubpath();
    filledCircleWith(painter, color, triangle);
}

void pauseCircle(QPainter& painter, const QColor& color) {
    QPainterPath bars;
    // The bars cover 8.5 to 11 and 13 to 15.5, leaving a gap of 2 centred on 12.
    bars.addRoundedRect(QRectF(8.5, 7.5, 2.5, 9), 0.8, 0.8);
    bars.addRoundedRect(QRectF(13, 7.5, 2.5, 9), 0.8, 0.8);
    filledCircleWith(painter, color, bars);
}

void stopCircle(QPainter& painter, const QColor& color) {
    QPainterPath square;
    square.addRoundedRect(QRectF(8, 8, 8, 8), 1.2, 1.2);
    filledCircleWith(painter, color, square);
}

void xmarkCircle(QPainter& painter, const QColor& color) {
    QPainterPath line;
    line.moveTo(8.5, 8.5);
    line.lineTo(15.5, 15.5);
    line.moveTo(15.5, 8.5);
    line.lineTo(8.5, 15.5);
    // Bare lines enclose no area, so subtracting them would cut nothing; the stroker turns them
    // into outlines 2.2 wide.
    QPainterPathStroker stroker;
    stroker.setWidth(2.2);
    stroker.setCapStyle(Qt::RoundCap);
    filledCircleWith(painter, color, stroker.createStroke(line));
}

// Leaves the top edge open between x = 7 and 17 for the arrow. Its pen stays set on the painter,
// so callers choose their own afterwards.
void tray(QPainter& painter, const QColor& color) {
    painter.setPen(strokePen(color));
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(7, 10);
    path.lineTo(4.5, 10);
    path.lineTo(4.5, 20.5);
    path.lineTo(19.5, 20.5);
    path.lineTo(19.5, 10);
    path.lineTo(17, 10);
    painter.drawPath(path);
}

void arrowDownIntoTray(QPainter& painter, const QColor& color) {
    tray(painter, color);
    painter.setPen(strokePen(color, 2.2));
    painter.drawLine(QPointF(12, 2.5), QPointF(12, 15));
    QPainterPath head;
    head.moveTo(7.5, 11);
    head.lineTo(12, 16.5);
    head.lineTo(16.5, 11);
    head.closeSubpath();
    painter.fillPath(head, color);
}

void arrowUpOutOfTray(QPainter& painter, const QColor& color) {
    tray(painter, color);
    painter.setPen(strokePen(color, 1.8));
    painter.drawLine(QPointF(12, 4), QPointF(12, 15));
    painter.drawLine(QPointF(8.5, 7.5), QPointF(12, 3.5));
    painter.drawLine(QPointF(15.5, 7.5), QPointF(12, 3.5));
}

// Shared by both pencil symbols: filled inside the ring in one, cut out of the disc in the other.
QPainterPath pencil() {
    QPainterPath body;
    body.moveTo(15.5, 6.5);
    body.lineTo(17.5, 8.5);
    body.lineTo(10, 16);
    body.lineTo(7, 17);
    body.lineTo(8, 14);
    body.closeSubpath();
    return body;
}

void pencilCircle(QPainter& painter, const QColor& color) {
    painter.setPen(strokePen(color, 1.6));
    painter.setBrush(Qt::NoBrush);
    // The 1.6 stroke adds 0.8 outside the ellipse, so the ring reaches from 2 to 22 and matches
    // the size of the filled disc.
    painter.drawEllipse(QRectF(2.8, 2.8, 18.4, 18.4));
    painter.fillPath(pencil(), color);
}

void pencilCircleFill(QPainter& painter, const QColor& color) {
    filledCircleWith(painter, color, pencil());
}

void arrowUpRight(QPainter& painter, const QColor& color) {
    painter.setPen(strokePen(color, 2.2));
    painter.drawLine(QPointF(6, 18), QPointF(17.5, 6.5));
    painter.drawLine(QPointF(9, 6.5), QPointF(17.5, 6.5));
    painter.drawLine(QPointF(17.5, 6.5), QPointF(17.5, 15));
}

void rectangle(QPainter& painter, const QColor& color) {
    painter.setPen(strokePen(color, 1.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(3.5, 6, 17, 12), 2, 2);
}

void highlighter(QPainter& painter, const QColor& color) {
    // A chisel-tipped marker leaning right over the stripe it leaves.
    QPainterPath marker;
    marker.moveTo(13, 3.5);
    marker.lineTo(19, 9.5);
    marker.lineTo(12, 16.5);
    marker.lineTo(9.5, 16.5);
    marker.lineTo(7.5, 14.5);
    marker.lineTo(7.5, 9);
    marker.closeSubpath();
    painter.setPen(strokePen(color, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(marker);
    QPainterPath tip;
    // Shares the edge from (7.5, 14.5) to (9.5, 16.5) with the marker body, so the two join
    // without a gap.
    tip.moveTo(7.5, 14.5);
    tip.lineTo(9.5, 16.5);
    tip.lineTo(6.5, 18.5);
    tip.lineTo(5.5, 17.5);
    tip.closeSubpath();
    painter.fillPath(tip, color);
    painter.fillRect(QRectF(3, 20, 18, 2), color);
}

void textFormat(QPainter& painter, const QColor& color) {
    // A large and a small capital A side by side.
    painter.setPen(strokePen(color, 2.0));
    painter.drawLine(QPointF(3, 19), QPointF(8.5, 5));
    painter.drawLine(QPointF(8.5, 5), QPointF(14, 19));
    // At y = 14 the legs are at about x = 4.96 and 12.04, so the bar ends just inside them; moving
    // a leg means moving the bar.
    painter.drawLine(QPointF(5.2, 14), QPointF(11.8, 14));
    painter.setPen(strokePen(color, 1.6));
    painter.drawLine(QPointF(14.5, 19), QPointF(18, 10));
    painter.drawLine(QPointF(18, 10), QPointF(21.5, 19));
    painter.drawLine(QPointF(15.8, 16), QPointF(20.2, 16));
}

// The size is written out, so raise it when adding an entry; one too many does not compile.
constexpr std::array<std::pair<std::string_view, Drawer>, 12> symbols{{
    {"play.circle.fill", playCircle},
    {"pause.circle.fill", pauseCircle},
    {"stop.circle.fill", stopCircle},
    {"xmark.circle.fill", xmarkCircle},
    {"square.and.arrow.down.fill", arrowDownIntoTray},
    {"square.and.arrow.up", arrowUpOutOfTray},
    {"pencil.tip.crop.circle", pencilCircle},
    {"pencil.tip.crop.circle.fill", pencilCircleFill},
    {"arrow.up.right", arrowUpRight},
    {"rectangle", rectangle},
    {"highlighter", highlighter},
    {"textformat", textFormat},
}};

Drawer drawerNamed(std::string_view name) {
    for (const auto& [symbol, drawer] : symbols)
        if (symbol == name) return drawer;
    return nullptr;
}

} // namespace

bool isKnown(std::string_view name) {
    return drawerNamed(name) != nullptr;
}

bool paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color) {
    const Drawer drawer = drawerNamed(name);
    if (!drawer) return false;
    // Uses the largest centred square, so symbols are never stretched. A 40 × 24 box at the origin
    // gives side 24, an offset of (8, 0) and scale 1.
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moved before scaling, so the offset counts in the caller's units.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    drawer(painter, color);
    // Undoes the transform, pen, brush and render hint for the caller.
    painter.restore();
    return true;
}

QIcon coloredSymbol(std::string_view name, const QColor& color, int size) {
    if (!isKnown(name)) return {};
    QIcon icon;
    // Ratio 1 is always present, so a known name gets a pixmap even without a GUI application.
    // Screens are read at call time only.
    std::vector<double> ratios{1.0};
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (QScreen* screen : app->screens())
            ratios.push_back(screen->devicePixelRatio());
    // Sorted first because std::unique drops only neighbouring duplicates.
    std::sort(ratios.begin(), ratios.end());
    ratios.erase(std::unique(ratios.begin(), ratios.end()), ratios.end());
    for (double ratio : ratios) {
        // Rounds to the nearest pixel: size 18 at ratio 1.25 is 22.5 and becomes 23.
        const int pixels = static_cast<int>(size * ratio + 0.5);
        QPixmap pixmap(pixels, pixels);
        // Lets the painter work in logical units, so the box below is `size` wide at every ratio.
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap holds undefined pixels until it is filled.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, name, QRectF(0, 0, size, size), color);
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace movlark::SymbolPainter
