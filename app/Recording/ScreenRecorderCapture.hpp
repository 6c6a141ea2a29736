#pragma once

#include "Recording/CaptureRecorder.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace movlark {

class RecordingClock;

// A CaptureRecorder over a ScreenRecorder on `clock`. With `fakeFreeBytes` the recorder sees
// that much free space instead of the private folder's (the developer tool's low-disk runs).
std::shared_ptr<CaptureRecorder> makeScreenRecorderCapture(std::shared_ptr<RecordingClock> clock,
                                                           std::optional<uint64_t> fakeFreeBytes = std::nullopt);

} // namespace movlark
