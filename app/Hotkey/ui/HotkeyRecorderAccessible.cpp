/*
 * Presents the recorder field to assistive technologies by translating Qt's accessibility queries
 * into calls on the widget and its model. Qt reaches it through the factory that install
 * registers. It stores no text, so each query reads the model's present state.
 */
#include "Hotkey/ui/HotkeyRecorderAccessible.hpp"

#include "Hotkey/ui/HotkeyRecorderWidget.hpp"

namespace movlark {

namespace {
QAccessibleInterface* factory(const QString& className, QObject* object) {
    // The name is compared as text, namespace included, so renaming the class needs the same
    // change here. For other objects the null result lets Qt go on looking.
    if (className == QLatin1String("movlark::HotkeyRecorderWidget") && object && object->isWidgetType())
        return new HotkeyRecorderAccessible(static_cast<HotkeyRecorderWidget*>(object));
    return nullptr;
}
} // namespace

HotkeyRecorderAccessible::HotkeyRecorderAccessible(HotkeyRecorderWidget* widget)
    : QAccessibleWidget(widget, QAccessible::Button) {}

HotkeyRecorderWidget* HotkeyRecorderAccessible::recorder() const {
    return static_cast<HotkeyRecorderWidget*>(widget());
}

QString HotkeyRecorderAccessible::text(QAccessible::Text kind) const {
    switch (kind) {
    case QAccessible::Name:
        return QString::fromStdString(HotkeyRecorderModel::accessibilityLabel());
    case QAccessible::Value:
        return QString::fromStdString(recorder()->model().accessibilityValue());
    case QAccessible::Help:
    case QAccessible::Description:
        return QString::fromStdString(HotkeyRecorderModel::accessibilityHelp());
    default:
        return QAccessibleWidget::text(kind);
    }
}

QStringList HotkeyRecorderAccessible::actionNames() const {
    return {pressAction()};
}

void HotkeyRecorderAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction()) recorder()->press();
}

void HotkeyRecorderAccessible::install() {
    // Each widget's constructor calls install, and without this flag the factory would be
    // registered once per widget.
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

} // namespace movlark
