#include "Recording/RecordingState.hpp"

#include "Recording/ControlPanel.hpp"
#include "Recording/KeyMonitor.hpp"
#include "Recording/SelectionOverlay.hpp"
#include "Recording/WindowPicker.hpp"

namespace movlark {

namespace {
RecordingState* currentInstance = nullptr;
}

class RecordingState::Worker {};
struct RecordingState::EncodingTask {};
struct RecordingState::RecorderSlot {};

RecordingState::RecordingState(Dependencies dependencies)
    : deps_(std::move(dependencies)), alive_(std::make_shared<bool>(true)),
      phase_(deps_.executor, RecordingPhase::idle), encodingProgress_(deps_.executor, 0.0),
      encodingPass_(deps_.executor, 1), isSavingToDisk_(deps_.executor, false) {
    currentInstance = this;
}

RecordingState::~RecordingState() {
    *alive_ = false;
    if (currentInstance == this) currentInstance = nullptr;
}

RecordingState* RecordingState::current() { return currentInstance; }

void RecordingState::transition(RecordingPhase phase) {
    phase_.set(phase);
    if (onStateChange) onStateChange(phase);
}

void RecordingState::cancelSelection() { transition(RecordingPhase::idle); }
void RecordingState::cleanup() { transition(RecordingPhase::idle); }
void RecordingState::handleHotkeyTrigger() {}
void RecordingState::handleWindowTrigger() {}
void RecordingState::handleFullScreenTrigger() {}

} // namespace movlark
