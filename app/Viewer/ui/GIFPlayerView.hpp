#pragma once

#include "Types/GIFFile.hpp"
#include "Viewer/PlayerClock.hpp"
#include "Viewer/ui/GIFPlayerViewDelegate.hpp"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace movlark {

// The one animation player, in viewer windows and in the preview editor. Shows the animation's
// frames on black (each Image wrapped as a QImage, no copy), fitted or at actual size, and
// advances them from a 16 ms precise timer stamped with the monotonic clock: X11 offers no
// display-refresh callback, and the stamps keep the animation time right however late a timeout
// comes. The clock runs on the delays alone, which need no pixels.
//
// Nothing is decoded on the GUI thread: a frame whose picture is in memory is painted at once;
// any other is read on the frame reader queue (one read at a time per player) and painted when
// it arrives, the last painted frame staying up meanwhile. A picture that arrives after the
// player was stepped or seeked elsewhere is dropped; one that arrives late during playback is
// painted, so a file that reads slower than it plays still moves. The frames just ahead are hinted to the list so they are usually
// in memory by their turn. A read still running when the player goes is harmless: its result
// finds no player. Works without delegate and without controls.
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
    // The picture to paint for frame `index`, asking for it when it is not at hand.
    const Image& pictureFor(std::size_t index);
    void requestFrame(std::size_t index);
    void frameArrived(std::size_t index, Image picture);

    GIFFile gif_;
    // The last picture painted (or read for painting) and its frame.
    Image shown_;
    std::optional<std::size_t> shownIndex_;
    // The frame being read off the GUI thread, and the one whose read gave no picture (not asked
    // again until the player moves away from it).
    std::optional<std::size_t> reading_;
    std::optional<std::size_t> unreadable_;
    // Reads in flight hold this weakly; the destructor clears it.
    std::shared_ptr<GIFPlayerView*> self_;
    PlayerClock clock_;
    ZoomMode zoomMode_ = ZoomMode::fit;
    QTimer timer_;
    GIFPlayerViewDelegate* delegate_ = nullptr;
    HoverControls* overlay_ = nullptr;
};

} // namespace movlark
