#pragma once

#include <QAccessibleWidget>

namespace movlark {

class HotkeyRecorderWidget;

// What assistive technologies see of the shortcut recorder: a button named "Recording shortcut"
// whose value is the shortcut (or "Listening for a new shortcut"), with a help text, and whose
// press action starts recording.
class HotkeyRecorderAccessible : public QAccessibleWidget {
public:
    explicit HotkeyRecorderAccessible(HotkeyRecorderWidget* widget);

    QString text(QAccessible::Text kind) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    // Makes Qt use this interface for every HotkeyRecorderWidget; once per process.
    static void install();

private:
    HotkeyRecorderWidget* recorder() const;
};

} // namespace movlark
