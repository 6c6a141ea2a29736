/*
 * Builds the splash symbols as filled outlines on a 24-unit grid and paints the one asked for by
 * name. The builders combine simple shapes by union and subtraction, so cut-out parts are real
 * holes that show whatever is behind the glyph. `paint` picks the path first, then scales the
 * painter so that the grid fills the largest centred square of the box.
 */
#include "Permissions/ui/SplashGlyphs.hpp"

#include <QPainter>
#include <QPainterPath>

namespace movlark::SplashGlyphs {

namespace {

// The glyphs are designed on a 24 × 24 grid.
QPainterPath commandSquare() {
    QPainterPath square;
    square.addRoundedRect(QRectF(1, 1, 22, 22), 5, 5);
    // The command loop sign cut out of the square: four loops joined by a centre square.
    QPainterPath sign;
    // Loop centres lie h + 0.6r = 4.56 from the middle, at 7.44 and 16.56. The bars are centred at
    // 9 and 15 and run from 7.5 to 16.5, far enough to meet the rings.
    const double c = 12, h = 3, r = 2.6;
    for (int sx : {-1, 1})
        for (int sy : {-1, 1})
            sign.addEllipse(QPointF(c + sx * (h + r * 0.6), c + sy * (h + r * 0.6)), r, r);
    QPainterPath inner;
    for (int sx : {-1, 1})
        for (int sy : {-1, 1})
            inner.addEllipse(QPointF(c + sx * (h + r * 0.6), c + sy * (h + r * 0.6)), r - 1.3, r - 1.3);
    QPainterPath bars;
    bars.addRect(QRectF(c - h - 0.65, c - h - 1.5, 1.3, 2 * h + 3));
    bars.addRect(QRectF(c + h - 0.65, c - h - 1.5, 1.3, 2 * h + 3));
    bars.addRect(QRectF(c - h - 1.5, c - h - 0.65, 2 * h + 3, 1.3));
    bars.addRect(QRectF(c - h - 1.5, c + h - 0.65, 2 * h + 3, 1.3));
    // The bars join only after the loops are hollowed out; earlier, the inner circles would bite
    // into the bar ends.
    QPainterPath mark = sign.subtracted(inner).united(bars);
    return square.subtracted(mark);
}

QPainterPath dashedRectangle() {
    QPainterPath path;
    const QRectF outer(2, 5, 20, 14);
    const double t = 1.8, dash = 3.2, gap = 1.8;
    // Dashes start every 5 units: at 2, 7, 12 and 17 across, and at 5, 10 and 15 down. `std::min`
    // keeps a dash from overrunning the far edge; with these sizes the last ones end at 20.2 and
    // 18.2, so none is shortened.
    for (double x = outer.left(); x < outer.right(); x += dash + gap) {
        const double w = std::min(dash, outer.right() - x);
        path.addRect(QRectF(x, outer.top(), w, t));
        path.addRect(QRectF(x, outer.bottom() - t, w, t));
    }
    for (double y = outer.top(); y < outer.bottom(); y += dash + gap) {
        const double h = std::min(dash, outer.bottom() - y);
        path.addRect(QRectF(outer.left(), y, t, h));
        path.addRect(QRectF(outer.right() - t, y, t, h));
    }
    // The corner dashes overlap: under the default odd-even rule the overlap would be a hole.
    path.setFillRule(Qt::WindingFill);
    return path.simplified();
}

QPainterPath clipboardDocs() {
    QPainterPath back;
    back.addRoundedRect(QRectF(8, 1, 14, 17), 2.5, 2.5);
    QPainterPath front;
    front.addRoundedRect(QRectF(2, 6, 14, 17), 2.5, 2.5);
    QPainterPath gap;
    // The front sheet grown by 1.2 on every side. Cutting it from the back sheet before the front
    // is added leaves a clear strip that keeps the two apart in a single colour.
    gap.addRoundedRect(QRectF(0.8, 4.8, 16.4, 19.4), 3.5, 3.5);
    QPainterPath lines;
    for (double y : {11.0, 14.5, 18.0})
        lines.addRect(QRectF(5, y, 8, 1.4));
    return back.subtracted(gap).united(front.subtracted(lines));
}

QPainterPath checkmarkCircle() {
    QPainterPath circle;
    circle.addEllipse(QRectF(1, 1, 22, 22));
    QPainterPath tick;
    tick.moveTo(6.5, 12.5);
    tick.lineTo(10.5, 16.5);
    tick.lineTo(17.5, 8.5);
    // The tick is an open line with no area to subtract, so the stroker first turns it into an
    // outline 2.6 wide.
    QPainterPathStroker stroker;
    stroker.setWidth(2.6);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return circle.subtracted(stroker.createStroke(tick));
}

QPainterPath stopSquare() {
    QPainterPath path;
    path.addRoundedRect(QRectF(4, 4, 16, 16), 3, 3);
    return path;
}

QPainterPath arrowDownIntoTray() {
    QPainterPath tray;
    tray.moveTo(4, 10);
    tray.lineTo(4, 21);
    tray.lineTo(20, 21);
    tray.lineTo(20, 10);
    QPainterPath arrow;
    arrow.moveTo(12, 2);
    arrow.lineTo(12, 15);
    // Starts a second subpath, so the head is drawn separately from the shaft and meets it at the
    // tip (12, 15).
    arrow.moveTo(7.5, 10.5);
    arrow.lineTo(12, 15);
    arrow.lineTo(16.5, 10.5);
    QPainterPathStroker stroker;
    stroker.setWidth(2.2);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(tray).united(stroker.createStroke(arrow));
}

} // namespace

bool paint(QPainter& painter, std::string_view name, const QRectF& box, const QBrush& brush) {
    QPainterPath path;
    if (name == "command.square.fill")
        path = commandSquare();
    else if (name == "rectangle.dashed")
        path = dashedRectangle();
    else if (name == "doc.on.clipboard.fill")
        path = clipboardDocs();
    else if (name == "checkmark.circle.fill")
        path = checkmarkCircle();
    else if (name == "stop.fill")
        path = stopSquare();
    else if (name == "square.and.arrow.down")
        path = arrowDownIntoTray();
    else
        return false;
    // Each path keeps the fill rule it was built with: the boolean operations' results describe
    // their holes under their own rule, and forcing another one fills the cut-outs back in.
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The translation comes before the scale, so it is in box units. A 48 × 30 box at the origin
    // gives side 30, an offset of (9, 0) and a scale of 1.25, which puts grid point (12, 12) on
    // the box centre (24, 15).
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    painter.setPen(Qt::NoPen);
    QBrush scaled = brush;
    // A gradient brush is given in box coordinates; map it into the glyph grid.
    if (brush.gradient()) {
        QTransform back;
        // The inverse of the painter's mapping. Qt applies the later call to points first, so the
        // offset is removed before scaling: in a 48 × 30 box, x = 9 becomes 0 and x = 39 becomes
        // 24.
        back.scale(24.0 / side, 24.0 / side);
        back.translate(-(box.center().x() - side / 2), -(box.center().y() - side / 2));
        // This replaces any transform the caller had set on the gradient brush. It is set on the
        // copy, so the caller's brush is unchanged.
        scaled.setTransform(back);
    }
    painter.fillPath(path, scaled);
    painter.restore();
    return true;
}

} // namespace movlark::SplashGlyphs
