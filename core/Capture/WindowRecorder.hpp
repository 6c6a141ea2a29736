#pragma once

#include "Capture/CaptureWindow.hpp"
#include "Capture/StreamRecorder.hpp"

#include <optional>

namespace movlark {

// Records one window's own contents (its Composite pixmap, so a covered window still records its
// own pixels), whole or a rectangle of it. Frames, times, stopping and audio work as for
// RegionRecorder. A cropped recording presents itself as a region capture.
class WindowRecorder : public StreamRecorder {
public:
    WindowRecorder() = default;

    // Starts recording `window`; returns once capture runs. Blocking. The scale is that of the
    // display under the whole window frame (1.0 on no display). `windowSourceRect` (window
    // points from the frame's top-left) wins over `cropRect` (window points below the title
    // bar, which the window manager frame's top extent stands for). Throws X11Error when the
    // window cannot be captured (gone, unmapped, no Composite), std::invalid_argument for an
    // fps or size that cannot be captured.
    void start(const CaptureWindow& window, int fps, bool showCursor, bool cursorSmoothing,
               const std::optional<Rect>& cropRect, const std::optional<Rect>& windowSourceRect,
               bool captureSystemAudio);

    bool isCropped() const;
    bool isRegionCapture() const override { return isCropped(); }

private:
    bool isCropped_ = false; // guarded by lock_
};

} // namespace movlark
