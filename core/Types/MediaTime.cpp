/*
 * Does exact arithmetic on times stored as an integer count of 1/timescale seconds. Sums and
 * differences bring both operands to a common timescale, work in 128 bits, then narrow back to 64.
 * A result that does not fit becomes the invalid time, which carries through later arithmetic.
 */
#include "Types/MediaTime.hpp"

#include <cmath>
#include <limits>
#include <numeric>

namespace movlark {
namespace {

using Wide = __int128;

constexpr Wide kInt64Max = std::numeric_limits<int64_t>::max();
constexpr Wide kInt64Min = std::numeric_limits<int64_t>::min();

// numerator / denominator rounded to the nearest integer, halves away from zero (denominator > 0).
Wide divideRounded(Wide numerator, Wide denominator) {
    const Wide half = denominator / 2;
    const bool exactHalfPossible = denominator % 2 == 0;
    Wide quotient = numerator / denominator;
    Wide remainder = numerator % denominator;
    if (remainder < 0) remainder = -remainder;
    // For an even denominator a remainder equal to half is a tie and rounds away: 7/2 gives 4. For
    // an odd one, half is truncated, so it must be exceeded: 7/3 stays 2 and 8/3 becomes 3.
    const bool roundAway = exactHalfPossible ? remainder >= half : remainder > half;
    // The sign comes from the numerator because the quotient may be 0: -1/2 must step to -1.
    if (roundAway) quotient += numerator < 0 ? -1 : 1;
    return quotient;
}

MediaTime fromWide(Wide value, int32_t timescale) {
    if (value > kInt64Max || value < kInt64Min) return MediaTime::invalid();
    return MediaTime(static_cast<int64_t>(value), timescale);
}

// The least common multiple keeps both operands exact: 24 and 30 give 120. If it exceeds 32 bits
// the larger scale is used, and converting the other operand may round.
int32_t commonTimescale(int32_t a, int32_t b) {
    if (a == b) return a;
    const int64_t lcm = std::lcm(static_cast<int64_t>(a), static_cast<int64_t>(b));
    if (lcm <= std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(lcm);
    return a > b ? a : b;
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t preferredTimescale) {
    if (!std::isfinite(seconds) || preferredTimescale <= 0) return invalid();
    const long double scaled = std::roundl(static_cast<long double>(seconds) * preferredTimescale);
    if (scaled > static_cast<long double>(std::numeric_limits<int64_t>::max()) ||
        scaled < static_cast<long double>(std::numeric_limits<int64_t>::min()))
        return invalid();
    return MediaTime(static_cast<int64_t>(scaled), preferredTimescale);
}

double MediaTime::seconds() const {
    if (!valid_) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value_) / static_cast<double>(timescale_);
}

MediaTime MediaTime::convertScale(int32_t timescale) const {
    if (!valid_ || timescale <= 0) return invalid();
    if (timescale == timescale_) return *this;
    return fromWide(divideRounded(static_cast<Wide>(value_) * timescale, timescale_), timescale);
}

MediaTime operator+(MediaTime a, MediaTime b) {
    if (!a.valid_ || !b.valid_) return MediaTime::invalid();
    const int32_t scale = commonTimescale(a.timescale_, b.timescale_);
    const MediaTime x = a.convertScale(scale), y = b.convertScale(scale);
    // Rescaling to a finer timescale can itself overflow 64 bits, so validity is tested again.
    if (!x.valid_ || !y.valid_) return MediaTime::invalid();
    return fromWide(static_cast<Wide>(x.value_) + y.value_, scale);
}

MediaTime operator-(MediaTime a, MediaTime b) {
    if (!a.valid_ || !b.valid_) return MediaTime::invalid();
    const int32_t scale = commonTimescale(a.timescale_, b.timescale_);
    const MediaTime x = a.convertScale(scale), y = b.convertScale(scale);
    if (!x.valid_ || !y.valid_) return MediaTime::invalid();
    return fromWide(static_cast<Wide>(x.value_) - y.value_, scale);
}

// Invalid times equal each other and sort after every valid one.
std::strong_ordering operator<=>(MediaTime a, MediaTime b) {
    if (!a.valid_ || !b.valid_) {
        if (a.valid_ == b.valid_) return std::strong_ordering::equal;
        return a.valid_ ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Cross-multiplying compares without rounding: 1/2 against 300/600 gives 600 on both sides, so
    // they are equal.
    const Wide left = static_cast<Wide>(a.value_) * b.timescale_;
    const Wide right = static_cast<Wide>(b.value_) * a.timescale_;
    return left < right ? std::strong_ordering::less
                        : (left > right ? std::strong_ordering::greater : std::strong_ordering::equal);
}

} // namespace movlark
