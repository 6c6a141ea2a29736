#pragma once

#include "Types/GIFFile.hpp"
#include "Viewer/PlayerClock.hpp"
#include "Viewer/ui/GIFPlayerViewDelegate.hpp"

#include <QTimer>
#include <QWidget>

namespace movlark {

// The one animation player, in viewer windows and in the preview editor. Shows frames that are
// already decoded (each Image wrapped as a QImage, no copy; nothing is decoded here) on black,
// fitted or at actual size, and advances them from a 16 ms precise timer stamped with the
// monotonic clock: X11 offers no display-refresh callback, and the stamps keep the animation
// time right however late a timeout comes. Works without delegate and without controls.
//
// Keys: Space plays or pauses, Escape asks to close, Left/Right step while paused and change
// the speed while playing, Ctrl+9 fits and Ctrl+0 shows actual size (Super stays with the global
// shortcut). GUI thread only.
class GIFPlayerView : public QWidget {
    Q_OBJECT

public:
    explicit GIFPlayerView(GIFFile gif, QWidget* parent = nullptr);
    ~GIFPlayerView() override;

    const GIFFile& gif() const { return gif_; }
    bool isPlaying() const { return clock_.isPlaying(); }
    PlaybackSpeed speed() const { return clock_.speed(); }
    ZoomMode zoomMode() const { return zoomMode_; }
    std::size_t currentFrameIndex() const { return clock_.currentFrameIndex(); }

    void setPlayerDelegate(GIFPlayerViewDelegate* delegate) { delegate_ = delegate; }
    void setControlsOverlay(HoverControls* overlay) { overlay_ = overlay; }

    void startPlayback();
    void stopPlayback();
    void togglePlayPause();
    void stepForward();
    void stepBackward();
    void seekToFrame(long long index);
    void cycleSpeed();
    void setZoomMode(ZoomMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void tick();
    void frameChanged(std::optional<std::size_t> index);
    void speedChanged(bool changed);
    void pointerInside();

    GIFFile gif_;
    PlayerClock clock_;
    ZoomMode zoomMode_ = ZoomMode::fit;
    QTimer timer_;
    GIFPlayerViewDelegate* delegate_ = nullptr;
    HoverControls* overlay_ = nullptr;
};

} // namespace movlark
