#pragma once

#include "Viewer/PlaybackSpeed.hpp"

#include <cstddef>

namespace movlark {

// What the player tells its embedder (the viewer window); all on the GUI thread, and only when
// one is attached.
class GIFPlayerViewDelegate {
public:
    virtual ~GIFPlayerViewDelegate() = default;
    virtual void playerDidChangeFrame(std::size_t index, std::size_t frameCount) = 0;
    virtual void playerDidChangePlayState(bool isPlaying) = 0;
    virtual void playerDidChangeSpeed(PlaybackSpeed speed) = 0;
    virtual void playerDidChangeZoom(ZoomMode mode) = 0;
    virtual void playerDidRequestClose() = 0;
    virtual void playerMouseEntered() = 0;
    virtual void playerMouseExited() = 0;
};

// Controls that appear while the pointer is over the player.
class HoverControls {
public:
    virtual ~HoverControls() = default;
    virtual void showControls() = 0;
    virtual void hideControls() = 0;
};

} // namespace movlark
