/*
 * Gives drawn controls of one or more parts their keyboard, focus and accessibility behaviour. Tab
 * and the focus handlers choose the active part; a subclass can turn a key into a move with
 * keyMove, find the new position with target and report it with valueChanged, which repaints and
 * notifies assistive tools. Those tools reach the control through the accessible object here,
 * which reads value() and partName() and writes through setValue().
 */
#include "Viewer/ui/KeyedControl.hpp"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace movlark {

namespace {

// A keyed control as assistive tools see it: a slider whose value interface reads and sets
// the active part.
class KeyedControlAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit KeyedControlAccessible(KeyedControl* control) : QAccessibleWidget(control, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // With two base classes the value interface sits at its own address inside the object. The
        // caller gets a bare void pointer, so the cast must happen here.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Value: return control()->value().text;
        case QAccessible::Description: return control()->partName();
        default: return QAccessibleWidget::text(kind);
        }
    }
    QVariant currentValue() const override { return control()->value().current; }
    void setCurrentValue(const QVariant& value) override { control()->setValue(value.toDouble()); }
    QVariant maximumValue() const override { return control()->value().maximum; }
    QVariant minimumValue() const override { return control()->value().minimum; }
    QVariant minimumStepSize() const override { return 1; }

private:
    KeyedControl* control() const { return static_cast<KeyedControl*>(widget()); }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    // Qt asks with the object's class name and then with those of its base classes in turn, so a
    // subclass arrives here under this name too. Null leaves other objects to other factories.
    if (className == QLatin1String("movlark::KeyedControl") && object && object->isWidgetType())
        return new KeyedControlAccessible(static_cast<KeyedControl*>(object));
    return nullptr;
}

} // namespace

int64_t KeyedControl::KeyMove::target(int64_t at, int64_t first, int64_t last) const {
    switch (kind) {
    case Kind::first: return first;
    case Kind::last: return last;
    case Kind::step: break;
    }
    // first may lie above last, so the bounds are sorted before the clamp. From 3, a step of 10 on
    // a way from 0 to 8 stops at 8.
    return std::clamp(at + delta, std::min(first, last), std::max(first, last));
}

KeyedControl::KeyedControl(int partCount, QWidget* parent) : QWidget(parent), partCount_(std::max(1, partCount)) {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
}

std::optional<KeyedControl::KeyMove> KeyedControl::keyMove(const QKeyEvent* event, Qt::Orientation arrows) {
    // Keypad arrows carry this modifier; without dropping it they would be refused on the next
    // line.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier) return std::nullopt;
    const int64_t step = modifiers == Qt::ShiftModifier ? 10 : 1;
    const bool across = arrows == Qt::Horizontal;
    switch (event->key()) {
    case Qt::Key_Home: return KeyMove{KeyMove::Kind::first, 0};
    case Qt::Key_End: return KeyMove{KeyMove::Kind::last, 0};
    case Qt::Key_Left:
        if (across) return KeyMove{KeyMove::Kind::step, -step};
        break;
    case Qt::Key_Right:
        if (across) return KeyMove{KeyMove::Kind::step, step};
        break;
    case Qt::Key_Up:
        if (!across) return KeyMove{KeyMove::Kind::step, -step};
        break;
    case Qt::Key_Down:
        if (!across) return KeyMove{KeyMove::Kind::step, step};
        break;
    default: break;
    }
    return std::nullopt;
}

void KeyedControl::valueChanged() {
    update();
    // The new value is read back through value(), so a subclass must store it before calling this.
    QAccessibleValueChangeEvent event(this, value().current);
    QAccessible::updateAccessibility(&event);
}

void KeyedControl::setActivePart(int part) {
    part = std::clamp(part, 0, partCount_ - 1);
    if (part == part_) return;
    part_ = part;
    QAccessibleEvent described(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&described);
    valueChanged();
}

QColor KeyedControl::ringColour() const { return palette().color(QPalette::Highlight); }

void KeyedControl::paintFocusRing(QPainter& painter, const QRectF& around, double radius) const {
    if (!hasFocus()) return;
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // A dark rim under the ring keeps it apart from the blue track or picture it crosses.
    painter.setPen(QPen(QColor(31, 31, 31), kFocusRingWidth + 2));
    painter.drawRoundedRect(around, radius, radius);
    // This pen is 2 wide over a dark one of 4 on the same path, which leaves 1 of rim on each
    // side.
    painter.setPen(QPen(ringColour(), kFocusRingWidth));
    painter.drawRoundedRect(around, radius, radius);
    painter.restore();
}

bool KeyedControl::focusNextPrevChild(bool next) {
    if (hasFocus()) {
        const int to = part_ + (next ? 1 : -1);
        // With two parts, Tab moves from 0 to 1 and stays here; from 1 it would reach 2, so the
        // base class passes the focus on.
        if (to >= 0 && to < partCount_) {
            setActivePart(to);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void KeyedControl::focusInEvent(QFocusEvent* event) {
    // A click or a return to the window has another reason and leaves the active part alone here.
    if (event->reason() == Qt::TabFocusReason) setActivePart(0);
    if (event->reason() == Qt::BacktabFocusReason) setActivePart(partCount_ - 1);
    QWidget::focusInEvent(event);
    update();
}

void KeyedControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

} // namespace movlark
