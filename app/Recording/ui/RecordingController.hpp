#pragma once

#include "Recording/CoreRecordingEncoders.hpp"
#include "Recording/RecordingState.hpp"
#include "Recording/StandInRecordingServices.hpp"
#include "Recording/ui/EncodingProgressPanel.hpp"
#include "Recording/ui/QtRecordingWindows.hpp"

#include <memory>

namespace movlark {

// The application's one recording controller with what it drives: the core encoders, the
// screen recorder, the stand-in services (copy goes to the Qt clipboard under the format's MIME
// type) and the capture windows over the main display.
// Made once at launch on the main thread; RecordingState::current() reaches it.
class RecordingController {
public:
    RecordingController();
    ~RecordingController();

    RecordingState& state() { return *state_; }
    EncodingProgressPanel& encodingPanel() { return *encodingPanel_; }
    StandInRecordingServices& services() { return *services_; }

private:
    std::unique_ptr<StandInRecordingServices> services_;
    CoreRecordingEncoders encoders_;
    std::unique_ptr<QtRecordingWindows> windows_;
    std::unique_ptr<RecordingState> state_;
    // Follows the state's phase and progress; declared after it, so it goes first.
    std::unique_ptr<EncodingProgressPanel> encodingPanel_;
};

} // namespace movlark
