/*
 * Implements the editor's trim bar, frame scrubber and crop overlay as thin widgets over their
 * models. Mouse events, keys and setValue() all go to the model, and a change it hands back passes
 * through report() or scrubbed(), which calls valueChanged() and then the owner's callback.
 * Painting reads the model afresh each time, so the widgets hold no second copy of a position.
 * Frames count from 0 in the models and from 1 in the values the controls give out, so value()
 * adds 1 and setValue() takes it off.
 */
#include "Viewer/ui/EditorControls.hpp"

#include "Shell/Localizer.hpp"
#include "Shell/ui/QtText.hpp"

#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace movlark {

namespace {

const QColor kEditorAccent(10, 132, 255);

void roundedFill(QPainter& painter, const QRectF& r, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    painter.fillPath(path, colour);
}

void knob(QPainter& painter, const QRectF& r) {
    QPainterPath path;
    path.addRoundedRect(r, 3, 3);
    painter.fillPath(path, Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 64), 0.5));
    painter.drawPath(path);
}

// The bars' models measure y from the bottom; only x matters for frames, and the track and
// knobs are centred vertically, so their rectangles read the same from the top.
QRectF toQt(const Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }

// The ring around a knob: clear of its edge, within the bar's 28 points.
QRectF ringAround(const QRectF& knob) { return knob.adjusted(-3, -3, 3, 3); }

QString number(int64_t n) { return QString::number(static_cast<qlonglong>(n)); }

} // namespace

// The 2 stands for the knobs as keyboard parts: part 0 is the in knob and part 1 the out knob, a
// numbering that activeKnob() and mousePressEvent() share.
TrimBarWidget::TrimBarWidget(TrimBarModel& model, QWidget* parent) : KeyedControl(2, parent), model_(model) {
    setObjectName("trim.accessibility.range");
    setAccessibleName(text("trim.accessibility.range", "Trim range"));
    setMinimumWidth(60);
    setFixedHeight(28);
}

void TrimBarWidget::resizeEvent(QResizeEvent*) { model_.setBounds({double(width()), double(height())}); }

TrimBarModel::Knob TrimBarWidget::activeKnob() const {
    return activePart() == 0 ? TrimBarModel::Knob::inKnob : TrimBarModel::Knob::outKnob;
}

// With 30 frames, in at 4 and out at 20, the in knob reads 5 within 1 to 21 and the out knob 21
// within 5 to 30. The text is "5 to 21" for both.
KeyedControl::Value TrimBarWidget::value() const {
    const int64_t in = model_.inFrame(), out = model_.outFrame();
    const bool atIn = activeKnob() == TrimBarModel::Knob::inKnob;
    // Counted from 1, as the range label shows the frames; each knob's way ends at the other.
    return {double((atIn ? in : out) + 1), double((atIn ? 0 : in) + 1),
            double((atIn ? out : model_.frameCount() - 1) + 1), number(in + 1) + " to " + number(out + 1)};
}

QString TrimBarWidget::partName() const {
    return activeKnob() == TrimBarModel::Knob::inKnob ? text("trim.accessibility.startFrame", "Start frame")
                                                      : text("trim.accessibility.endFrame", "End frame");
}

void TrimBarWidget::setValue(double value) {
    // Rounding to the nearest whole number keeps a value such as 4.9999 from falling to the frame
    // before. A knob that stays on its frame gives no change, so nothing is reported.
    if (auto change = model_.moveKnob(activeKnob(), std::llround(value) - 1)) report(*change);
}

void TrimBarWidget::report(const TrimBarModel::Change& change) {
    // The control's own update comes first, so whatever the owner does in its callback runs after
    // it. The callback may be unset.
    valueChanged();
    if (onChange) onChange(change);
}

void TrimBarWidget::keyPressEvent(QKeyEvent* e) {
    const std::optional<KeyMove> move = keyMove(e, Qt::Horizontal);
    // A key that means no move goes on to the base class instead of ending here.
    if (!move) {
        KeyedControl::keyPressEvent(e);
        return;
    }
    const TrimBarModel::Knob knob = activeKnob();
    // The target may lie anywhere on the track, as moveKnob() does the stopping: with out at 20,
    // asking the in knob for 25 puts it on 20.
    const int64_t to = move->target(model_.frameOf(knob), 0, model_.frameCount() - 1);
    if (auto change = model_.moveKnob(knob, to)) report(*change);
}

void TrimBarWidget::mousePressEvent(QMouseEvent* e) {
    const TrimBarModel::Change change = model_.mouseDown(e->position().x());
    // The knob the pointer took is the one the keys move next.
    setActivePart(change.movedIn ? 0 : 1);
    // Reported even when the press moved nothing, since mouseDown() hands back a change each time.
    // The active part has to be set before this, because value() describes the active knob.
    report(change);
}

void TrimBarWidget::mouseMoveEvent(QMouseEvent* e) {
    if (auto change = model_.mouseDragged(e->position().x())) report(*change);
}

void TrimBarWidget::mouseReleaseEvent(QMouseEvent*) { model_.mouseUp(); }

void TrimBarWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The bounds are set again here so that the rectangles below fit the size being painted.
    model_.setBounds({double(width()), double(height())});
    const Rect track = model_.track().trackRect();
    const double inX = model_.track().xForFrame(model_.inFrame()), outX = model_.track().xForFrame(model_.outFrame());
    roundedFill(painter, toQt(track), QColor(255, 255, 255, 46));
    // At least 1 point wide, so the kept span still shows when both knobs sit on one frame and
    // outX - inX is 0.
    roundedFill(painter, QRectF(inX, track.y, std::max(outX - inX, 1.0), track.height), kEditorAccent);
    knob(painter, toQt(model_.track().knobRect(inX)));
    // Painted after the in knob, so it lies on top where the two overlap.
    knob(painter, toQt(model_.track().knobRect(outX)));
    // The ring goes round the knob the keys would move, which changes with the active part.
    const double activeX = activeKnob() == TrimBarModel::Knob::inKnob ? inX : outX;
    paintFocusRing(painter, ringAround(toQt(model_.track().knobRect(activeX))), 5);
}

FrameScrubberWidget::FrameScrubberWidget(FrameScrubberModel& model, QWidget* parent)
    : KeyedControl(1, parent), model_(model) {
    setObjectName("frames.accessibility.scrubber");
    setAccessibleName(text("frames.accessibility.scrubber", "Frame scrubber"));
    setMinimumWidth(60);
    setFixedHeight(28);
    refresh();
}

void FrameScrubberWidget::refresh() { valueChanged(); }

// The range runs from 1 to the frame count, so the first frame reads 1 and the last of 30 reads
// 30.
KeyedControl::Value FrameScrubberWidget::value() const {
    return {double(model_.currentFrame() + 1), 1, double(model_.frameCount()),
            QString::fromStdString(model_.valueDescription())};
}

void FrameScrubberWidget::setValue(double value) { scrubbed(model_.moveToFrame(std::llround(value) - 1)); }

void FrameScrubberWidget::keyPressEvent(QKeyEvent* e) {
    const std::optional<KeyMove> move = keyMove(e, Qt::Horizontal);
    if (!move) {
        KeyedControl::keyPressEvent(e);
        return;
    }
    // The model decides whether this counts as a move; scrubbed() does nothing with an empty
    // answer.
    scrubbed(model_.moveToFrame(move->target(model_.currentFrame(), 0, model_.frameCount() - 1)));
}

void FrameScrubberWidget::resizeEvent(QResizeEvent*) { model_.setBounds({double(width()), double(height())}); }

// The common end of presses, drags, keys and setValue(). Without a frame neither the control nor
// the owner is told; with one, the control is refreshed before the owner's callback runs.
void FrameScrubberWidget::scrubbed(std::optional<int64_t> frame) {
    if (!frame) return;
    refresh();
    if (onScrub) onScrub(*frame);
}

void FrameScrubberWidget::mousePressEvent(QMouseEvent* e) { scrubbed(model_.mouseDown(e->position().x())); }

void FrameScrubberWidget::mouseMoveEvent(QMouseEvent* e) { scrubbed(model_.mouseDragged(e->position().x())); }

void FrameScrubberWidget::mouseReleaseEvent(QMouseEvent*) { model_.mouseUp(); }

void FrameScrubberWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    model_.setBounds({double(width()), double(height())});
    const Rect track = model_.track().trackRect();
    roundedFill(painter, toQt(track), QColor(255, 255, 255, 46));
    // The fill starts at the track's left end and its width comes from the model, while the knob
    // is placed from the current frame.
    roundedFill(painter, QRectF(track.x, track.y, model_.filledWidth(), track.height), kEditorAccent);
    const double x = model_.track().xForFrame(model_.currentFrame());
    knob(painter, toQt(model_.track().knobRect(x)));
    paintFocusRing(painter, ringAround(toQt(model_.track().knobRect(x))), 5);
}

// The 4 stands for the four edges as keyboard parts, in the order activeEdge() lists them.
CropOverlayWidget::CropOverlayWidget(CropModel& model, QWidget* parent) : KeyedControl(4, parent), model_(model) {
    setObjectName("crop.accessibility.overlay");
    setAccessibleName(text("crop.accessibility.overlay", "Crop selection"));
    // paintEvent() covers the picture with half-transparent black and leaves a hole, so what lies
    // beneath has to show through.
    setAttribute(Qt::WA_TranslucentBackground);
}

// The crop model's y runs the other way from Qt's, so pointer positions are flipped on the way in
// and widgetRect() flips rectangles on the way out. Both use the current height and must stay a
// pair.
Point CropOverlayWidget::modelPoint(QMouseEvent* e) const {
    return FlippedSpace::flip(Point{e->position().x(), e->position().y()}, height());
}

QRectF CropOverlayWidget::widgetRect(const Rect& r) const {
    Rect flipped = FlippedSpace::flip(r, height());
    return QRectF(flipped.x, flipped.y, flipped.width, flipped.height);
}

CropModel::Edge CropOverlayWidget::activeEdge() const {
    // Parts 0 to 3 go clockwise from the left edge. The part is used directly as the index, so
    // this list and the 4 in the constructor have to change together.
    static constexpr CropModel::Edge kRound[] = {CropModel::Edge::left, CropModel::Edge::top, CropModel::Edge::right,
                                                 CropModel::Edge::bottom};
    return kRound[activePart()];
}

// The number and its range belong to the active edge, while the text gives the size of the whole
// crop, such as "640 × 480", whichever edge is active.
KeyedControl::Value CropOverlayWidget::value() const {
    const CropModel::Edge edge = activeEdge();
    const CropModel::PixelRange range = model_.edgeRange(edge);
    const Size size = model_.reportedSize();
    return {double(model_.edgePixel(edge)), double(range.lowest), double(range.highest),
            number(int64_t(size.width)) + QString::fromUtf8(" \u00D7 ") + number(int64_t(size.height))};
}

QString CropOverlayWidget::partName() const {
    switch (activeEdge()) {
    case CropModel::Edge::left: return text("crop.accessibility.leftEdge", "Left edge");
    case CropModel::Edge::top: return text("crop.accessibility.topEdge", "Top edge");
    case CropModel::Edge::right: return text("crop.accessibility.rightEdge", "Right edge");
    case CropModel::Edge::bottom: return text("crop.accessibility.bottomEdge", "Bottom edge");
    }
    return {};
}

void CropOverlayWidget::setValue(double value) { report(model_.moveEdge(activeEdge(), std::llround(value))); }

void CropOverlayWidget::keyPressEvent(QKeyEvent* e) {
    const CropModel::Edge edge = activeEdge();
    // The left and right edges move sideways and the other two up and down, so the active edge
    // picks the axis the keys are read on.
    const bool across = edge == CropModel::Edge::left || edge == CropModel::Edge::right;
    const std::optional<KeyMove> move = keyMove(e, across ? Qt::Horizontal : Qt::Vertical);
    if (!move) {
        KeyedControl::keyPressEvent(e);
        return;
    }
    // The limits are asked for at each key press and belong to this edge alone.
    const CropModel::PixelRange range = model_.edgeRange(edge);
    report(model_.moveEdge(edge, move->target(model_.edgePixel(edge), range.lowest, range.highest)));
}

// Keys, setValue(), drags, releases and resizes all end here. An empty size means there is nothing
// to tell, and both the update and the callback are skipped.
void CropOverlayWidget::report(std::optional<Size> size) {
    if (!size) return;
    valueChanged();
    if (onChange) onChange(*size);
}

// The model is laid out again for the new size and may answer with a crop size, so a resize can
// reach the owner's callback too.
void CropOverlayWidget::resizeEvent(QResizeEvent*) { report(model_.layout({double(width()), double(height())})); }

// Unlike on the bars, a press reports nothing; the drag steps and the release do.
void CropOverlayWidget::mousePressEvent(QMouseEvent* e) { model_.mouseDown(modelPoint(e)); }

void CropOverlayWidget::mouseMoveEvent(QMouseEvent* e) { report(model_.mouseDragged(modelPoint(e))); }

void CropOverlayWidget::mouseReleaseEvent(QMouseEvent*) { report(model_.mouseUp()); }

void CropOverlayWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF selection = widgetRect(model_.selection());
    QPainterPath dim;
    dim.addRect(rect());
    QPainterPath hole;
    hole.addRect(selection);
    // Subtracting the selection keeps it at full brightness, while the rest is darkened by about
    // half.
    painter.fillPath(dim.subtracted(hole), QColor(0, 0, 0, 128));
    painter.setPen(QPen(kEditorAccent, 1.5));
    painter.drawRect(selection);
    painter.setPen(QPen(QColor(255, 255, 255, 64), 0.5));
    for (int i = 1; i <= 2; ++i) {
        const double x = selection.left() + selection.width() * i / 3, y = selection.top() + selection.height() * i / 3;
        painter.drawLine(QPointF(x, selection.top()), QPointF(x, selection.bottom()));
        painter.drawLine(QPointF(selection.left(), y), QPointF(selection.right(), y));
    }
    // The thin grid pen has to go, or it would outline the corner handles as well.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // Each handle is a 10-point square centred on its corner, so half of it reaches beyond the
    // selection.
    for (QPointF corner : {selection.topLeft(), selection.topRight(), selection.bottomLeft(), selection.bottomRight()})
        painter.drawRoundedRect(QRectF(corner.x() - 5, corner.y() - 5, 10, 10), 2, 2);
    // Painted last so that the highlight lies over the frame and the handles, and only with focus,
    // when the keys act on this control.
    if (hasFocus()) paintActiveEdge(painter, selection);
}

// The edge the keys move: drawn in the highlight colour along its length, with a grip at its
// middle that wears the focus ring.
void CropOverlayWidget::paintActiveEdge(QPainter& painter, const QRectF& selection) const {
    QLineF edge;
    switch (activeEdge()) {
    case CropModel::Edge::left: edge = QLineF(selection.topLeft(), selection.bottomLeft()); break;
    case CropModel::Edge::top: edge = QLineF(selection.topLeft(), selection.topRight()); break;
    case CropModel::Edge::right: edge = QLineF(selection.topRight(), selection.bottomRight()); break;
    case CropModel::Edge::bottom: edge = QLineF(selection.bottomLeft(), selection.bottomRight()); break;
    }
    painter.setPen(QPen(ringColour(), 3));
    painter.drawLine(edge);
    // The grip lies just inside the selection, so its ring shows whole where the edge meets the
    // overlay's own border (a selection of the whole picture).
    const QPointF inward = selection.center() - edge.center();
    // Both ends of a left or right edge take their x from the same side of the rectangle, so
    // comparing with exactly 0 works.
    const bool upright = edge.dx() == 0;
    // copysign() moves the grip 7 points towards the selection's centre. For a left edge at x =
    // 100 and a centre at 250, inward.x() is 150, so the middle lands at 107 and the 6-point grip
    // spans 104 to 110.
    const QPointF middle = edge.center() + QPointF(upright ? std::copysign(7.0, inward.x()) : 0,
                                                   upright ? 0 : std::copysign(7.0, inward.y()));
    const QRectF grip = upright ? QRectF(middle.x() - 3, middle.y() - 14, 6, 28) : QRectF(middle.x() - 14, middle.y() - 3, 28, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(grip, 3, 3);
    // The ring's rectangle is 3 points larger on each side; in the example above it starts at 101,
    // still inside the edge.
    paintFocusRing(painter, grip.adjusted(-3, -3, 3, 3), 5);
}

} // namespace movlark
