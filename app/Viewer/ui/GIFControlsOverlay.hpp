#pragma once

#include "Types/GIFFile.hpp"
#include "Viewer/PlaybackSpeed.hpp"
#include "Viewer/ui/GIFPlayerViewDelegate.hpp"
#include "Viewer/ui/GIFScrubBar.hpp"
#include "Viewer/ui/OpacityFade.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <string>

namespace movlark {

// The translucent strip over the bottom of a viewer's player: file name, a metadata line,
// play/pause, a clickable speed label, the zoom button and the scrub bar. It fades in while the
// pointer is over the player and out when it leaves (at once with reduced motion). It knows
// nothing of the player: actions go out through the callbacks, state comes in through update…().
class GIFControlsOverlay : public QWidget, public HoverControls {
    Q_OBJECT

public:
    // The strip is 64 points high; the top row of controls reaches 4 points above it, so the
    // widget is that much taller and draws the strip in its lower 64 points.
    static constexpr int kStripHeight = 64;
    static constexpr int kHeight = 68;

    GIFControlsOverlay(const GIFFile& gif, const std::string& filename, QWidget* parent = nullptr);

    std::function<void(int64_t)> onSeek;
    std::function<void()> onPlayPause;
    std::function<void()> onCycleSpeed;
    std::function<void()> onToggleZoom;

    void showControls() override;
    void hideControls() override;
    bool isShown() const { return shown_; }

    void updatePlayPauseState(bool isPlaying);
    void updateZoomState(ZoomMode mode);
    void updateSpeed(PlaybackSpeed speed);
    // Hides the controls that only make sense for an animation.
    void hidePlaybackControls();

    GIFScrubBar* scrubBar() const { return scrubBar_; }
    QLabel* speedLabel() const { return speedLabel_; }
    QLabel* metaLabel() const { return metaLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fadeTo(double opacity, int milliseconds);

    std::string filename_;
    QToolButton* playPauseButton_;
    QLabel* speedLabel_;
    QToolButton* zoomButton_;
    GIFScrubBar* scrubBar_;
    QLabel* infoLabel_;
    QLabel* metaLabel_;
    QString metaText_; // the whole details line, shortened to the label's width
    QGraphicsOpacityEffect* opacity_;
    OpacityFade fade_{nullptr};
    bool shown_ = false;
};

} // namespace movlark
