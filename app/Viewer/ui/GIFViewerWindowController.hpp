#pragma once

#include "Types/GIFFile.hpp"
#include "Types/Geometry.hpp"
#include "Viewer/ui/GIFControlsOverlay.hpp"
#include "Viewer/ui/GIFPlayerView.hpp"
#include "Viewer/ui/GIFPlayerViewDelegate.hpp"
#include "Viewer/ui/OpacityFade.hpp"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace movlark {

class ViewerWindow;

// One viewer window: a frameless window sized to the animation, its player filling it, the
// controls overlay along the bottom and our own close, minimise and zoom buttons, which show
// only while the pointer is over the picture. Dragging the picture moves the window, its edges
// resize it with the image's proportions. Created and shown by the viewer manager; `onClosed`
// tells it when the window closes. GUI thread only.
class GIFViewerWindowController : public GIFPlayerViewDelegate {
public:
    // `openViewers`: the frames of the viewers already open, in the order they opened, which the
    // new window keeps in sight (ViewerCascade).
    GIFViewerWindowController(GIFFile gif, const std::string& filename,
                              std::function<void(GIFViewerWindowController*)> onClosed,
                              const std::vector<Rect>& openViewers = {});
    ~GIFViewerWindowController() override;

    QWidget* window() const;
    GIFPlayerView* playerView() const { return player_; }
    GIFControlsOverlay* controlsOverlay() const { return overlay_; }

    void playerDidChangeFrame(std::size_t index, std::size_t frameCount) override;
    void playerDidChangePlayState(bool isPlaying) override;
    void playerDidChangeSpeed(PlaybackSpeed speed) override;
    void playerDidChangeZoom(ZoomMode mode) override;
    void playerDidRequestClose() override;
    void playerMouseEntered() override;
    void playerMouseExited() override;

    // The window is closing (from any cause).
    void windowWillClose();

private:
    std::unique_ptr<ViewerWindow> window_;
    GIFPlayerView* player_ = nullptr;
    GIFControlsOverlay* overlay_ = nullptr;
    QWidget* windowButtons_ = nullptr;
    OpacityFade buttonFade_{nullptr};
    // The pointer reports itself at every move: only a change of this starts a fade.
    bool buttonsShown_ = false;
    int64_t pixelWidth_;
    int64_t pixelHeight_;
    std::string filename_;
    std::function<void(GIFViewerWindowController*)> onClosed_;
    bool closed_ = false;
};

} // namespace movlark
