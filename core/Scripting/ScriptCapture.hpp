#pragma once

#include "Capture/CaptureSource.hpp"
#include "Capture/CaptureWindow.hpp"
#include "Scripting/ScriptEventCapture.hpp"
#include "Scripting/ScriptMicrophone.hpp"
#include "Types/Geometry.hpp"

#include <memory>
#include <optional>

namespace movlark {

// Where a script's recordings come from: started window and region recorders, the input-event
// capture and the microphone. system() records the X display and the audio server; tests and
// `--fake-capture` runs hand the engine recorders of their own.
//
// Threads: called on the script run's thread; each start blocks until capture runs.
class ScriptCapture {
public:
    struct WindowRequest {
        CaptureWindow window;
        int fps = 30;
        bool showCursor = true;
        bool cursorSmoothing = false;
        std::optional<Rect> cropRect;         // window points below the title bar
        std::optional<Rect> windowSourceRect; // window points from the frame's top-left
        bool captureSystemAudio = false;
    };
    struct RegionRequest {
        Rect region; // global screen points
        int fps = 30;
        bool showCursor = true;
        bool cursorSmoothing = false;
        bool captureSystemAudio = false;
    };

    virtual ~ScriptCapture() = default;
    // A running recorder of the request; the recorder's errors pass through (nothing runs then).
    virtual std::shared_ptr<CaptureSource> startWindowRecorder(const WindowRequest& request) = 0;
    virtual std::shared_ptr<CaptureSource> startRegionRecorder(const RegionRequest& request) = 0;
    // Not yet started.
    virtual std::shared_ptr<ScriptEventCapture> makeEventCapture() = 0;
    virtual std::shared_ptr<ScriptMicrophone> makeMicrophone() = 0;

    // WindowRecorder, RegionRecorder, EventCapture and MicRecorder.
    static std::shared_ptr<ScriptCapture> system();
};

} // namespace movlark
