/*
 * Maps each recording phase and capture mode to a fixed string through switches without a default.
 */
#include "Recording/RecordingPhase.hpp"

namespace movlark {

std::string_view rawValue(RecordingPhase phase) {
    switch (phase) {
    case RecordingPhase::idle: return "idle";
    case RecordingPhase::selecting: return "selecting";
    case RecordingPhase::ready: return "ready";
    case RecordingPhase::countdown: return "countdown";
    case RecordingPhase::recording: return "recording";
    case RecordingPhase::paused: return "paused";
    case RecordingPhase::encoding: return "encoding";
    }
    // Only a value outside the enumeration gets here, for instance from a cast integer; it reads
    // as the first phase.
    return "idle";
}

std::string_view rawValue(CaptureMode mode) {
    switch (mode) {
    case CaptureMode::region: return "region";
    case CaptureMode::fullScreen: return "fullScreen";
    case CaptureMode::window: return "window";
    }
    return "region";
}

} // namespace movlark
