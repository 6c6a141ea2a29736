/*
 * Draws the tray's symbols as vector shapes in a fixed 18-unit box, so one set of coordinates
 * serves every pixel size. render() finds a drawing function by name in a table, sets up a painter
 * that scales and turns that box onto a transparent pixmap, and lets the function draw. The
 * drawing functions set their own pen and brush before drawing, since the painter keeps whatever
 * the previous step left. isKnown() searches the same table, so a row added there is enough for
 * both.
 */
#include "StatusBar/ui/TrayIconPainter.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace movlark::TrayIconPainter {

namespace {

// Drawing happens in a box of 18 units (the regular size) scaled to the pixmap, y downwards.

void trayPicture(QPainter& p, const QColor& color) {
    // A screen (rounded rectangle) with a pointer's corner below its lower right: in the original
    // bottom-left coordinates the rectangle starts at (2, 4), 14 × 11, and the triangle has
    // corners (11, 2), (16, 2), (16, 7).
    p.setPen(QPen(color, 1.5));
    p.setBrush(Qt::NoBrush);
    // The y flip: the rectangle's upper side is at 4 + 11 = 15 from the bottom, which is 18 - 15 =
    // 3 from the top.
    p.drawRoundedRect(QRectF(2, 18 - 15, 14, 11), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({QPointF(11, 16), QPointF(16, 16), QPointF(16, 11)}));
}

// Draws four L-shaped brackets at the corners of `box`. The arm length comes from the width alone
// and is used in both directions, so a 15 × 11 box gets arms of 4.5 units across and down.
void corners(QPainter& p, const QColor& color, const QRectF& box) {
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const double arm = box.width() * 0.3;
    const QPointF tl = box.topLeft(), tr = box.topRight(), bl = box.bottomLeft(), br = box.bottomRight();
    // Each bracket is one polyline through its corner, so the two arms meet in a join instead of
    // two separate round caps.
    p.drawPolyline(QPolygonF({tl + QPointF(0, arm), tl, tl + QPointF(arm, 0)}));
    p.drawPolyline(QPolygonF({tr - QPointF(arm, 0), tr, tr + QPointF(0, arm)}));
    p.drawPolyline(QPolygonF({bl - QPointF(0, arm), bl, bl + QPointF(arm, 0)}));
    p.drawPolyline(QPolygonF({br - QPointF(arm, 0), br, br - QPointF(0, arm)}));
}

void viewfinder(QPainter& p, const QColor& color) {
    corners(p, color, QRectF(2.5, 2.5, 13, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(9, 9), 1.6, 1.6);
}

void viewfinderRectangular(QPainter& p, const QColor& color) {
    corners(p, color, QRectF(1.5, 3.5, 15, 11));
    p.setPen(QPen(color, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(5.5, 6.5, 7, 5));
}

void timer(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(9, 10), 6.5, 6.5);
    p.drawLine(QPointF(9, 10), QPointF(9, 6));
    p.drawLine(QPointF(9, 10), QPointF(11.5, 12));
    p.drawLine(QPointF(7, 1.8), QPointF(11, 1.8));
}

// Fills a disc with a shape cut out of it. `cutOut` adds to an empty path in the 18-unit box, and
// subtracting that path leaves those pixels unpainted, so the transparent background shows through
// at any tint.
void filledCircleWith(QPainter& p, const QColor& color, const std::function<void(QPainterPath&)>& cutOut) {
    QPainterPath disc;
    disc.addEllipse(QPointF(9, 9), 7.5, 7.5);
    QPainterPath hole;
    cutOut(hole);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(disc.subtracted(hole));
}

void recordCircle(QPainter& p, const QColor& color) {
    // A filled ring around a filled dot.
    QPainterPath ring;
    ring.addEllipse(QPointF(9, 9), 7.5, 7.5);
    QPainterPath inner;
    inner.addEllipse(QPointF(9, 9), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(ring.subtracted(inner));
    // The ring spans radii 6 to 7.5 and the dot ends at 4.2, which leaves a clear gap of 1.8 units
    // between them.
    p.drawEllipse(QPointF(9, 9), 4.2, 4.2);
}

void pauseCircle(QPainter& p, const QColor& color) {
    filledCircleWith(p, color, [](QPainterPath& hole) {
        // The bars cover x from 6.2 to 8.2 and from 9.8 to 11.8, mirrored about the disc's centre
        // at 9.
        hole.addRect(QRectF(6.2, 5.5, 2, 7));
        hole.addRect(QRectF(9.8, 5.5, 2, 7));
    });
}

// Builds a gear outline from straight lines through four points per tooth, two on the outer radius
// and then two on the inner, and cuts a round hole of radius `hub` in the middle. With 8 teeth
// that makes 32 points, 11.25 degrees apart.
QPainterPath gear(QPointF centre, double outer, double inner, int teeth, double hub) {
    QPainterPath path;
    const int steps = teeth * 4;
    for (int i = 0; i < steps; ++i) {
        // The product starts with a double, so dividing by the integer `steps` keeps the fraction.
        const double angle = 2 * std::numbers::pi * i / steps;
        const double radius = (i % 4 < 2) ? outer : inner;
        const QPointF point = centre + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(centre, hub, hub);
    return path.subtracted(hole);
}

void gears(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(gear(QPointF(7, 7.5), 6, 4.6, 8, 2));
    p.drawPath(gear(QPointF(13, 13), 4, 3, 6, 1.3));
}

using Painter = void (*)(QPainter&, const QColor&);

struct Entry {
    std::string_view name;
    Painter paint;
};

// Names are compared exactly and the first match wins, so each name should appear once.
constexpr Entry kPictures[] = {
    {StatusIconAppearance::kTrayImage, trayPicture},
    {"viewfinder", viewfinder},
    {"viewfinder.rectangular", viewfinderRectangular},
    {"timer", timer},
    {"record.circle.fill", recordCircle},
    {"pause.circle.fill", pauseCircle},
    {"gearshape.2", gears},
};

// Returns null for a name not in the table; isKnown() reports that as false, while render()
// replaces it with the program's own picture.
Painter painterFor(std::string_view image) {
    for (const Entry& entry : kPictures)
        if (entry.name == image) return entry.paint;
    return nullptr;
}

} // namespace

bool isKnown(std::string_view image) {
    return painterFor(image) != nullptr;
}

QColor tintColor(StatusTint tint, const QColor& plain) {
    switch (tint) {
    case StatusTint::green:
        return QColor(0x34, 0xC7, 0x59);
    case StatusTint::orange:
        return QColor(0xFF, 0x95, 0x00);
    case StatusTint::red:
        return QColor(0xFF, 0x3B, 0x30);
    case StatusTint::none:
        break;
    }
    // Reached for none, and for a value outside the cases above.
    return plain;
}

QPixmap render(std::string_view image, int sizePx, const QColor& color, double angleDegrees, double opacity) {
    QPixmap pixmap(sizePx, sizePx);
    // A new pixmap's contents are undefined, so it is cleared before the early return below and
    // before anything is drawn.
    pixmap.fill(Qt::transparent);
    if (opacity <= 0) return pixmap;
    Painter paint = painterFor(image);
    if (!paint) paint = trayPicture;

    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::min(opacity, 1.0));
    // Halved as a double so that an odd size turns about its true centre: 17 pixels give 8.5.
    const double half = sizePx / 2.0;
    // Qt applies the latest transform to the coordinates first: units become pixels, the centre
    // moves to the origin, the picture turns, and it moves back. At 36 pixels the unit point (9,
    // 9) becomes (18, 18) and stays there at any angle.
    painter.translate(half, half);
    // Counter-clockwise on screen is a negative angle in Qt's y-down space.
    painter.rotate(-angleDegrees);
    painter.translate(-half, -half);
    painter.scale(sizePx / 18.0, sizePx / 18.0);
    paint(painter, color);
    return pixmap;
}

} // namespace movlark::TrayIconPainter
