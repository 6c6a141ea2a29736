#pragma once

#include "Hotkey/HotkeyRecorderModel.hpp"

#include <QWidget>

namespace movlark {

// The shortcut recorder field: shows the shortcut, and after a click (or an accessibility press)
// waits for the next key combination, which it reports through the model's onRecord. Escape
// cancels; losing the keyboard focus cancels. Keys are read by physical position: the event's X
// keycode becomes the virtual key code, its X modifier state the modifier mask. The owner pushes
// its state back with setState(). objectName "hotkeyRecorderField". 110 × 22 points.
class HotkeyRecorderWidget : public QWidget {
    Q_OBJECT

public:
    explicit HotkeyRecorderWidget(QWidget* parent = nullptr);
    ~HotkeyRecorderWidget() override;

    HotkeyRecorderModel& model() { return model_; }
    // The owner's state; a recording field takes the keyboard focus.
    void setState(uint32_t keyCode, uint32_t modifiers, bool isRecording);
    // Starts recording as a click does; false when it already records.
    bool press();

    QSize sizeHint() const override { return {110, 22}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void valueChanged();

    HotkeyRecorderModel model_;
};

} // namespace movlark
