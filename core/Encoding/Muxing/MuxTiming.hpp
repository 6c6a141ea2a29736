#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace movlark::MuxTiming {

// Loop counts are total plays everywhere: 0 endless, 1 once, n plays.

// The repetition count of the GIF looping block; none means "write no looping block" (the
// animation plays once). 0 → 0 (endless); 1, 65535 and negative counts → none; other n → n − 1,
// with counts above what 16 bits hold clamped to 65535 repetitions instead of wrapping around
// (65537 plays would otherwise become 0, "endless").
std::optional<uint16_t> netscapeRepetitions(int64_t loopCount);

// A delay in seconds as GIF hundredths: not positive or not finite → 0; otherwise rounded
// (halves away from zero) and capped at 65535.
uint16_t gifDelayCentiseconds(double delaySeconds);

// A delay in seconds as the (numerator, denominator) of an APNG frame-control chunk: the last
// continued-fraction convergent of the delay whose terms fit 16 bits. Not positive or not
// finite → 0/1000; 65535 s or more → 65535/1.
std::pair<uint16_t, uint16_t> apngRational(double delaySeconds);

// The number of plays an APNG stores: the loop count, 1 for a negative count, and counts above
// 32 bits clamped to 2^32 − 1 rather than wrapping into 0 ("endless").
uint32_t apngPlays(int64_t loopCount);

} // namespace movlark::MuxTiming
