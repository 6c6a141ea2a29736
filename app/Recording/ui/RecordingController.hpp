#pragma once

#include "Recording/CoreRecordingEncoders.hpp"
#include "Recording/HeadlessRecordingWindows.hpp"
#include "Recording/RecordingState.hpp"
#include "Recording/StandInRecordingServices.hpp"

#include <memory>

namespace movlark {

// The application's one recording controller with what it drives: the core encoders, the
// screen recorder, the stand-in services (copy goes to the Qt clipboard under the format's MIME
// type) and, until the capture windows have their Qt forms, headless ones on the main display.
// Made once at launch on the main thread; RecordingState::current() reaches it.
class RecordingController {
public:
    RecordingController();
    ~RecordingController();

    RecordingState& state() { return *state_; }
    StandInRecordingServices& services() { return *services_; }

private:
    std::unique_ptr<StandInRecordingServices> services_;
    CoreRecordingEncoders encoders_;
    std::unique_ptr<HeadlessRecordingWindows> windows_;
    std::unique_ptr<RecordingState> state_;
};

} // namespace movlark
