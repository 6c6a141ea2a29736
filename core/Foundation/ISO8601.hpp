#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

// A point in time as seconds since 1970 in double precision. Wider than the nanosecond
// system_clock (which ends in 1677 and 2262): it holds the "distant past" (year 1) that stands
// for an unknown date.
using DateSeconds = std::chrono::sys_time<std::chrono::duration<double>>;

namespace ISO8601 {

// 0001-01-01T00:00:00Z.
DateSeconds distantPast();

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, whole seconds (the fraction is dropped, rounding down).
std::string format(DateSeconds date);

// Reads an internet date-time without a fraction: "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a
// "+HH:MM"/"-HH:MM" offset. None for anything else (a fraction, no zone, an invalid day).
std::optional<DateSeconds> parse(std::string_view text);

} // namespace ISO8601
} // namespace movlark
