#pragma once

#include "Capture/StreamRecorder.hpp"

namespace movlark {

// Records a rectangle of the screen into frames kept in memory, leaving this program's own
// windows out. A frame is kept only when the picture changed since the last kept one, at most
// `fps` times a second; times count from the first kept frame.
class RegionRecorder : public StreamRecorder {
public:
    RegionRecorder() = default;

    // Chooses the display under `region` (global display points), sets scaleFactor and
    // effectiveFrame, and starts capturing; returns once capture runs. Blocking.
    // Throws RegionRecorderError when no display overlaps the region, X11Error when the X
    // server cannot be used, std::invalid_argument for an fps or size that cannot be captured.
    // With `cursorSmoothing` the real pointer is left out (a drawn one replaces it later).
    // `captureSystemAudio` asks the SystemAudioTap for the default sink's audio.
    void start(const Rect& region, int fps, bool showCursor, bool cursorSmoothing, bool captureSystemAudio);

    bool isRegionCapture() const override { return true; }
};

} // namespace movlark
