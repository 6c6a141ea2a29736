#pragma once

#include "Recording/CoreRecordingEncoders.hpp"
#include "Recording/RecordingServices.hpp"
#include "Recording/RecordingState.hpp"
#include "Recording/ui/EncodingProgressPanel.hpp"
#include "Recording/ui/QtRecordingWindows.hpp"

#include <memory>

namespace movlark {

// The application's one recording controller with what it drives: the core encoders, the
// screen recorder, the capture windows over the main display, and `services` (the rest of the
// application a recording reaches), which must outlive it.
// Made once at launch on the main thread; RecordingState::current() reaches it.
class RecordingController {
public:
    explicit RecordingController(RecordingServices& services);
    ~RecordingController();

    RecordingState& state() { return *state_; }
    EncodingProgressPanel& encodingPanel() { return *encodingPanel_; }

private:
    CoreRecordingEncoders encoders_;
    std::unique_ptr<QtRecordingWindows> windows_;
    std::unique_ptr<RecordingState> state_;
    // Follows the state's phase and progress; declared after it, so it goes first.
    std::unique_ptr<EncodingProgressPanel> encodingPanel_;
};

} // namespace movlark
