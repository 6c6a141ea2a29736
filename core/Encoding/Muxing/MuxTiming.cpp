/*
 * Converts loop counts and frame delays to the narrow integers that GIF and APNG store. The
 * functions are independent and keep no state; each handles out-of-range input before its cast, so
 * nothing wraps.
 */
#include "Encoding/Muxing/MuxTiming.hpp"

#include <cmath>
#include <limits>

namespace movlark::MuxTiming {

std::optional<uint16_t> netscapeRepetitions(int64_t loopCount) {
    if (loopCount == 0) return uint16_t{0};
    if (loopCount < 0 || loopCount == 1 || loopCount == 65535) return std::nullopt;
    if (loopCount - 1 >= 65535) return uint16_t{65535};
    return static_cast<uint16_t>(loopCount - 1);
}

uint16_t gifDelayCentiseconds(double delaySeconds) {
    if (!(delaySeconds > 0) || !std::isfinite(delaySeconds)) return 0;
    // 0.125 s gives 12.5 and is stored as 13; 0.004 s gives 0.
    double hundredths = std::round(delaySeconds * 100.0);
    if (hundredths >= 65535.0) return 65535;
    return static_cast<uint16_t>(hundredths);
}

std::pair<uint16_t, uint16_t> apngRational(double delaySeconds) {
    if (!(delaySeconds > 0) || !std::isfinite(delaySeconds)) return {0, 1000};
    // Keeps the first term at 65534 or less, so the loop accepts at least one convergent and the
    // denominator is never 0.
    if (delaySeconds >= 65535.0) return {65535, 1};

    constexpr double kLimit = 65535.0;
    double x = delaySeconds;
    // Convergents h/k; "previous" starts as h₋₁/k₋₁ = 1/0, the one before as 0/1.
    double hPrev = 1, kPrev = 0, hPrevPrev = 0, kPrevPrev = 1;
    // For 0.04 the terms are 0 and 25, giving 0/1 and then 1/25.
    for (int term = 0; term < 64; ++term) {
        double a = std::floor(x);
        if (!std::isfinite(a) || a > kLimit) break;
        double h = a * hPrev + hPrevPrev;
        double k = a * kPrev + kPrevPrev;
        if (h > kLimit || k > kLimit) break;
        x -= a;
        hPrevPrev = hPrev;
        kPrevPrev = kPrev;
        hPrev = h;
        kPrev = k;
        // Inverting so small a remainder would give a huge term or divide by zero.
        if (x < 1e-12) break;
        x = 1.0 / x;
    }
    return {static_cast<uint16_t>(hPrev), static_cast<uint16_t>(kPrev)};
}

uint32_t apngPlays(int64_t loopCount) {
    if (loopCount < 0) return 1;
    if (loopCount > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(loopCount);
}

} // namespace movlark::MuxTiming
