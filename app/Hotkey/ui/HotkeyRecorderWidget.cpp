/*
 * Connects Qt's mouse, key, focus and hide events to the recorder model and paints whatever state
 * the model is in. A click or an accessibility press starts a recording, event then routes each
 * key to keyPressEvent, and the model answers whether the key was used. Value changes come back
 * through onValueChanged, which repaints the field and notifies assistive technologies.
 */
#include "Hotkey/ui/HotkeyRecorderWidget.hpp"

#include "Hotkey/ui/HotkeyRecorderAccessible.hpp"
#include "Platform/X11KeyCodes.hpp"

#include <QAccessible>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace movlark {

HotkeyRecorderWidget::HotkeyRecorderWidget(QWidget* parent) : QWidget(parent) {
    HotkeyRecorderAccessible::install();
    setObjectName("hotkeyRecorderField");
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    // This takes the model's only onValueChanged slot. An owner that assigns its own through
    // model() replaces the accessibility notification made here.
    model_.onValueChanged = [this] { valueChanged(); };
}

HotkeyRecorderWidget::~HotkeyRecorderWidget() {
    // Destroyed while recording (the window went away) is no loss of focus to report.
    model_.onValueChanged = nullptr;
    model_.onCancel = nullptr;
}

void HotkeyRecorderWidget::setState(uint32_t keyCode, uint32_t modifiers, bool isRecording) {
    model_.update(keyCode, modifiers, isRecording);
    // Keys reach the field only while it has the focus, so a recording started by the owner has to
    // take it just as a click does.
    if (model_.isRecording() && window()->isVisible()) setFocus(Qt::OtherFocusReason);
    update();
}

bool HotkeyRecorderWidget::press() {
    if (model_.isRecording()) return false;
    // Focus first, so that the focus change cannot cancel the recording it starts.
    setFocus(Qt::MouseFocusReason);
    const bool started = model_.startRecording();
    update();
    return started;
}

bool HotkeyRecorderWidget::event(QEvent* event) {
    if (model_.isRecording()) {
        // While recording every key is a candidate: Tab is not focus navigation and no shortcut
        // of the window takes the key first.
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // triggering a matching shortcut.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Called directly because QWidget::event would use Tab and Backtab to move the focus
            // before the handler saw them.
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void HotkeyRecorderWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool recording = model_.isRecording();
    const qreal lineWidth = recording ? 2.0 : 1.0;
    // The pen is centred on the path, so the path is inset by half the line width to keep the
    // stroke inside the widget. At width 2 in a 110 × 22 field, the path runs from 1 to 109 across
    // and its stroke covers 0 to 110.
    const QRectF bounds =
        QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QPainterPath path;
    path.addRoundedRect(bounds, 5, 5);
    const QPalette& colors = palette();
    painter.fillPath(path, recording ? colors.color(QPalette::Highlight).lighter(170)
                                     : colors.color(QPalette::Base));
    painter.setPen(
        QPen(recording ? colors.color(QPalette::Highlight) : colors.color(QPalette::Mid), lineWidth));
    painter.drawPath(path);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(recording ? colors.color(QPalette::PlaceholderText) : colors.color(QPalette::Text));
    const QString text = QString::fromStdString(model_.displayText());
    const QFontMetricsF metrics(font);
    // Half of the space left over goes on each side: text 70 wide in a field of 110 starts at 20.
    const qreal x = (width() - metrics.horizontalAdvance(text)) * 0.5;
    const qreal y = (height() - metrics.height()) * 0.5;
    // drawText takes the baseline, not the top of the text, hence the added ascent.
    painter.drawText(QPointF(x, y + metrics.ascent()), text);
}

void HotkeyRecorderWidget::mousePressEvent(QMouseEvent* event) {
    press();
    event->accept();
}

void HotkeyRecorderWidget::keyPressEvent(QKeyEvent* event) {
    const auto scanCode = event->nativeScanCode();
    // The lookup takes one byte, so the range is checked before the cast; otherwise 0x126 would be
    // cut to 0x26 and read as another key. Zero or a larger code becomes a key without a virtual
    // code, which a recording ignores.
    const std::optional<uint16_t> virtualKeyCode =
        scanCode > 0 && scanCode <= 0xff ? X11KeyCodes::virtualKeyCode(static_cast<uint8_t>(scanCode))
                                         : std::nullopt;
    // The native state is passed because the model tests X modifier bits, not Qt's modifier flags.
    const auto result = model_.keyPress(virtualKeyCode, static_cast<uint16_t>(event->nativeModifiers()));
    if (result == HotkeyRecorderModel::KeyResult::passedOn) {
        // The base class leaves the event unaccepted, so a key that is not being recorded can
        // travel on to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    update();
}

void HotkeyRecorderWidget::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void HotkeyRecorderWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // A popup or the window losing activation is no move of the focus to another control.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        model_.focusLost();
    update();
}

void HotkeyRecorderWidget::hideEvent(QHideEvent* event) {
    // The window closing while recording cancels, as a move of the focus does.
    model_.focusLost();
    QWidget::hideEvent(event);
}

void HotkeyRecorderWidget::valueChanged() {
    // Assistive technologies get the spoken value, which while recording differs from the text
    // painted in the field.
    QAccessibleValueChangeEvent change(this, QString::fromStdString(model_.accessibilityValue()));
    QAccessible::updateAccessibility(&change);
    update();
}

} // namespace movlark
