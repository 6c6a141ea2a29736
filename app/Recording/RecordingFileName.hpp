#pragma once

#include "Encoding/OutputFormat.hpp"

#include <chrono>
#include <string>

namespace movlark::RecordingFileName {

// The name a finished recording is given: the local date and time as "yyyy-MM-dd_HHmmss_SSS",
// ".", and the format's extension (e.g. "2026-03-05_142233_087.gif").
std::string make(OutputFormat format, std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

} // namespace movlark::RecordingFileName
