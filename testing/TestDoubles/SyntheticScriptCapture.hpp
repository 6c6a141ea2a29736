#pragma once

#include "Scripting/ScriptCapture.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace movlark {

// Recordings without a screen or sound card, for script runs that must give the same pictures
// and sound on any machine (`movlark-dev script run --fake-capture`). The k-th recording (from 0)
// shows a solid red, green or blue picture (k mod 3) with a 16-pixel white square moving 4 pixels
// to the right each frame (wrapping), at the captured size in points (scale 1), one frame every
// 1/fps from its start. Its system audio is a 440 Hz tone and its microphone a 660 Hz tone, both
// from its first frame until 1 s before it stops. There are no input events. Times are on the
// steady clock, like a real recording's.
class SyntheticScriptCapture : public ScriptCapture {
public:
    static constexpr double systemToneHz = 440;
    static constexpr double micToneHz = 660;
    static constexpr int squareSize = 16;
    static constexpr int squareStep = 4;
    // Sound stops this long before the recording does.
    static constexpr double soundEndsEarly = 1.0;

    std::shared_ptr<CaptureSource> startWindowRecorder(const WindowRequest& request) override;
    std::shared_ptr<CaptureSource> startRegionRecorder(const RegionRequest& request) override;
    std::shared_ptr<ScriptEventCapture> makeEventCapture() override;
    std::shared_ptr<ScriptMicrophone> makeMicrophone() override;

    // What recordings share: how many started, and the time zero of the latest (the microphone
    // of a recording is made before its recorder starts).
    struct State {
        std::mutex mutex;
        int recordings = 0;
        std::optional<double> latestOrigin;
    };

private:
    std::shared_ptr<CaptureSource> start(const Rect& area, int fps, bool systemAudio);
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace movlark
