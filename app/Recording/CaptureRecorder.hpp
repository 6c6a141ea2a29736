#pragma once

#include "Capture/CaptureWindow.hpp"
#include "Encoding/CompressedFrameStore.hpp"
#include "Encoding/FrameTimeline.hpp"
#include "Recording/RecordingScreen.hpp"
#include "Types/Geometry.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace movlark {

// What one capture records: a region of a screen (display-local points, top-left origin), a
// whole screen, or a window.
struct CaptureTarget {
    enum class Kind { region, fullScreen, window };
    Kind kind = Kind::region;
    Rect region;
    RecordingScreen screen;
    CaptureWindow window;
};

// A recording's frames as the recorder hands them over: the blobs and when each was captured.
struct CollectedFrames {
    std::shared_ptr<CompressedFrameStore> store;
    // None when the recorder keeps no capture times (every frame then lasts 1/fps).
    std::shared_ptr<const FrameTimeline> timeline;
};

// The capture object of one interactive recording, as the recording controller and the control
// panel use it. start() and stopAndCollectFrameStore() block (the controller calls them on a
// worker); the rest answer at once under the recorder's own lock, from any thread.
class CaptureRecorder {
public:
    virtual ~CaptureRecorder() = default;

    // Throws RecordingError-like exceptions whose what() is the user-facing description.
    virtual void start(const CaptureTarget& target, int fps, bool showCursor) = 0;
    // Ends the capture and hands over what it holds; an empty store when nothing was captured.
    // Never throws for a recorder that did not start.
    virtual CollectedFrames stopAndCollectFrameStore() = 0;

    virtual void pause() = 0;
    // Clears the paused flag and restarts the inactivity clock.
    virtual void resume() = 0;
    virtual bool isDiskCritical() const = 0;
    virtual double secondsSinceLastChange() const = 0;
    virtual int64_t lostFrames() const = 0;
    // Why frames were lost, in the system's words ("No space left on device"); empty when none
    // was, or when the recorder cannot say.
    virtual std::string writeFailure() const { return {}; }
    // The window being recorded was closed: the capture has ended where it went, and the
    // recording should stop. False for captures of the screen.
    virtual bool isTargetGone() { return false; }
};

} // namespace movlark
