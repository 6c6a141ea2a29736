#include "Viewer/ui/EditorControls.hpp"

#include "Shell/Localizer.hpp"
#include "Shell/ui/QtText.hpp"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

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

} // namespace

TrimBarWidget::TrimBarWidget(TrimBarModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("trim.accessibility.range");
    setAccessibleName(text("trim.accessibility.range", "Trim range"));
    setMinimumWidth(60);
    setFixedHeight(28);
}

void TrimBarWidget::resizeEvent(QResizeEvent*) { model_.setBounds({double(width()), double(height())}); }

void TrimBarWidget::report(const TrimBarModel::Change& change) {
    setAccessibleDescription(QString::fromStdString(model_.valueDescription()));
    update();
    if (onChange) onChange(change);
}

void TrimBarWidget::mousePressEvent(QMouseEvent* e) { report(model_.mouseDown(e->position().x())); }

void TrimBarWidget::mouseMoveEvent(QMouseEvent* e) {
    if (auto change = model_.mouseDragged(e->position().x())) report(*change);
}

void TrimBarWidget::mouseReleaseEvent(QMouseEvent*) { model_.mouseUp(); }

void TrimBarWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    model_.setBounds({double(width()), double(height())});
    const Rect track = model_.track().trackRect();
    const double inX = model_.track().xForFrame(model_.inFrame()), outX = model_.track().xForFrame(model_.outFrame());
    roundedFill(painter, toQt(track), QColor(255, 255, 255, 46));
    roundedFill(painter, QRectF(inX, track.y, std::max(outX - inX, 1.0), track.height), kEditorAccent);
    knob(painter, toQt(model_.track().knobRect(inX)));
    knob(painter, toQt(model_.track().knobRect(outX)));
}

FrameScrubberWidget::FrameScrubberWidget(FrameScrubberModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("frames.accessibility.scrubber");
    setAccessibleName(text("frames.accessibility.scrubber", "Frame scrubber"));
    setMinimumWidth(60);
    setFixedHeight(28);
    refresh();
}

void FrameScrubberWidget::refresh() {
    setAccessibleDescription(QString::fromStdString(model_.valueDescription()));
    update();
}

void FrameScrubberWidget::resizeEvent(QResizeEvent*) { model_.setBounds({double(width()), double(height())}); }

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
    roundedFill(painter, QRectF(track.x, track.y, model_.filledWidth(), track.height), kEditorAccent);
    const double x = model_.track().xForFrame(model_.currentFrame());
    knob(painter, toQt(model_.track().knobRect(x)));
}

CropOverlayWidget::CropOverlayWidget(CropModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("crop.accessibility.overlay");
    setAccessibleName(text("crop.accessibility.overlay", "Crop selection"));
    setAttribute(Qt::WA_TranslucentBackground);
}

Point CropOverlayWidget::modelPoint(QMouseEvent* e) const {
    return FlippedSpace::flip(Point{e->position().x(), e->position().y()}, height());
}

QRectF CropOverlayWidget::widgetRect(const Rect& r) const {
    Rect flipped = FlippedSpace::flip(r, height());
    return QRectF(flipped.x, flipped.y, flipped.width, flipped.height);
}

void CropOverlayWidget::report(std::optional<Size> size) {
    if (!size) return;
    update();
    if (onChange) onChange(*size);
}

void CropOverlayWidget::resizeEvent(QResizeEvent*) { report(model_.layout({double(width()), double(height())})); }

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
    painter.fillPath(dim.subtracted(hole), QColor(0, 0, 0, 128));
    painter.setPen(QPen(kEditorAccent, 1.5));
    painter.drawRect(selection);
    painter.setPen(QPen(QColor(255, 255, 255, 64), 0.5));
    for (int i = 1; i <= 2; ++i) {
        const double x = selection.left() + selection.width() * i / 3, y = selection.top() + selection.height() * i / 3;
        painter.drawLine(QPointF(x, selection.top()), QPointF(x, selection.bottom()));
        painter.drawLine(QPointF(selection.left(), y), QPointF(selection.right(), y));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    for (QPointF corner : {selection.topLeft(), selection.topRight(), selection.bottomLeft(), selection.bottomRight()})
        painter.drawRoundedRect(QRectF(corner.x() - 5, corner.y() - 5, 10, 10), 2, 2);
}

} // namespace movlark
