/*
 * Draws a playback position as a track with a knob and turns pointer and arrow-key input into
 * frame seeks. The model holds the position and the drag state; the widget passes input to it,
 * repaints, and hands the resulting frame index to `onSeek` if one is set. Frames reported from
 * outside come in through `showFrame`, which leaves `onSeek` alone, so following playback cannot
 * set off a seek.
 */
#include "Viewer/ui/GIFScrubBar.hpp"

#include "Shell/Localizer.hpp"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace movlark {

GIFScrubBar::GIFScrubBar(int64_t totalFrames, QWidget* parent) : QWidget(parent), model_(totalFrames) {
    setObjectName("viewer.accessibility.scrubBar");
    setAccessibleName(QString::fromStdString(Localizer::text("viewer.accessibility.scrubBar", "Playback position")));
    // Tab reaches it (a click seeks without taking the focus from the player's keys).
    setFocusPolicy(Qt::TabFocus);
    valueChanged();
}

QString GIFScrubBar::valueText() const {
    return QString::fromStdString(Localizer::text("viewer.accessibility.framePosition", "Frame ") +
                                  std::to_string(model_.frameNumber()) + " of " +
                                  std::to_string(model_.totalFrames()));
}

// The description is set before the event goes out, so an assistive tool that reacts to the event
// reads the new text.
void GIFScrubBar::valueChanged() {
    setAccessibleDescription(valueText());
    update();
    QAccessibleValueChangeEvent event(this, valueText());
    QAccessible::updateAccessibility(&event);
}

void GIFScrubBar::showFrame(int64_t index) {
    if (model_.showFrame(index)) valueChanged();
}

// The model needs the current width to turn `x` into a frame, so a resize between two moves needs
// no extra handling.
void GIFScrubBar::seekTo(double x) {
    int64_t index = model_.pointerAt(x, width());
    update();
    if (onSeek) onSeek(index);
}

void GIFScrubBar::mousePressEvent(QMouseEvent* event) {
    model_.beginDrag();
    seekTo(event->position().x());
}

void GIFScrubBar::mouseMoveEvent(QMouseEvent* event) {
    if (model_.isDragging()) seekTo(event->position().x());
}

void GIFScrubBar::mouseReleaseEvent(QMouseEvent*) { model_.endDrag(); }

// Keys other than Left and Right go to the base class, which ignores them so that they can travel
// on to the parent.
void GIFScrubBar::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
        QWidget::keyPressEvent(event);
        return;
    }
    int64_t index = event->key() == Qt::Key_Right ? model_.increment() : model_.decrement();
    valueChanged();
    if (onSeek) onSeek(index);
}

void GIFScrubBar::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void GIFScrubBar::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void GIFScrubBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height(), p = model_.position();
    QPainterPath track;
    track.addRoundedRect(QRectF(0, (h - 4) / 2, w, 4), 2, 2);
    painter.fillPath(track, QColor(255, 255, 255, 51));
    QPainterPath progress;
    progress.addRoundedRect(QRectF(0, (h - 4) / 2, w * p, 4), 2, 2);
    painter.fillPath(progress, QColor::fromRgbF(0.29f, 0.62f, 1.0f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(w * p - 6, (h - 12) / 2, 12, 12));
    if (hasFocus()) {
        // Keyboard users see where the arrows act.
        painter.setBrush(Qt::NoBrush);
        // The 2-wide pen straddles radius 8 and covers 7 to 9, leaving a gap of 1 around the
        // knob's radius of 6.
        painter.setPen(QPen(QColor::fromRgbF(0.29f, 0.62f, 1.0f), 2));
        painter.drawEllipse(QRectF(w * p - 8, (h - 16) / 2, 16, 16));
    }
}

} // namespace movlark
