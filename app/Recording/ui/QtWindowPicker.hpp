#pragma once

#include "Recording/WindowPicker.hpp"
#include "Recording/WindowPickerModel.hpp"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace movlark {

class KeyMonitor;

// The window picker on X11: an override-redirect window over the screen (objectName
// "windowPicker") that dims the screen, frames the window under the pointer in blue with its
// label, and picks the window clicked. Without a compositing manager it dims a snapshot taken
// when shown and shows the hovered window from that snapshot. It holds the keyboard (Escape) and
// the pointer while shown. GUI thread.
class QtWindowPicker : public QWidget, public WindowPicker {
    Q_OBJECT

public:
    // Where the windows on offer come from (front to back); by default the display's on-screen
    // windows.
    using WindowSource = std::function<std::vector<CaptureWindow>()>;

    QtWindowPicker(const RecordingScreen& screen, Events events, WindowSource source = {});
    ~QtWindowPicker() override;

    void makeKeyAndOrderFront() override;
    void removeEscapeMonitor() override;
    void orderOut() override;
    // Forgets every callback: the window reports nothing more (it is about to go).
    void detach();

    const WindowPickerModel& model() const { return model_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void loadWindows();
    void applyGrabs();
    Point viewPoint(const QPointF& local) const;

    Events events_;
    WindowSource source_;
    WindowPickerModel model_;
    bool compositor_ = false;
    // Read once when the window is made: each read opens the desktop settings, and the picker
    // repaints on every motion event.
    bool increaseContrast_ = false;
    bool shown_ = false;
    std::unique_ptr<KeyMonitor> escapeMonitor_;
    bool detached_ = false;
    QImage snapshot_;
    bool keyboardGrabbed_ = false;
    bool pointerGrabbed_ = false;
    QTimer grabRetry_;
    int grabAttempts_ = 0;
};

} // namespace movlark
