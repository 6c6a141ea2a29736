#pragma once

#include "Viewer/ScrubBarModel.hpp"

#include <QWidget>

#include <functional>

namespace movlark {

// The viewer's frame position bar: a thin track, the played part in blue and a white knob.
// Clicking or dragging seeks (the pointer's frame, truncated); the player's frames move the knob
// unless the user drags; the arrow keys step one frame for keyboard and assistive users, who reach
// it with Tab.
class GIFScrubBar : public QWidget {
    Q_OBJECT

public:
    explicit GIFScrubBar(int64_t totalFrames, QWidget* parent = nullptr);

    std::function<void(int64_t)> onSeek;
    const ScrubBarModel& model() const { return model_; }
    void showFrame(int64_t index);
    // "Frame 3 of 12".
    QString valueText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void seekTo(double x);
    void valueChanged();
    ScrubBarModel model_;
};

} // namespace movlark
