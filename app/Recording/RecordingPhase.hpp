#pragma once

#include <string_view>

namespace movlark {

// Where the one interactive recording stands. Stored as integers 0 to 6 in this order.
enum class RecordingPhase { idle, selecting, ready, countdown, recording, paused, encoding };

// How the capture in progress is taken.
enum class CaptureMode { region, fullScreen, window };

std::string_view rawValue(RecordingPhase phase); // the case name: "idle", "selecting", …
std::string_view rawValue(CaptureMode mode);     // "region", "fullScreen", "window"

} // namespace movlark
