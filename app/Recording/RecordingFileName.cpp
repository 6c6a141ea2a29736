/*
 * Formats a time point as local date and time with milliseconds and adds the format's extension.
 */
#include "Recording/RecordingFileName.hpp"

#include <cstdio>
#include <ctime>

namespace movlark::RecordingFileName {

std::string make(OutputFormat format, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Floored, so that before 1970 the milliseconds still count forward within their second.
    const auto sinceEpoch = when.time_since_epoch();
    // One millisecond before 1970 floors to second -1 with 999 milliseconds left over; truncating
    // toward zero would leave -1, which does not fit the three-digit field.
    const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    const auto millis = duration_cast<milliseconds>(sinceEpoch - seconds).count();
    const std::time_t time = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    // Fills the caller's own tm, not a shared static one, so concurrent calls do not overwrite
    // each other.
    localtime_r(&time, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d%02d%02d_%03d.", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text + std::string(fileExtension(format));
}

} // namespace movlark::RecordingFileName
