#pragma once

#include <compare>
#include <cstdint>

namespace movlark {

// A point or span on a media time line as a rational number of seconds: `value` / `timescale`.
// The role of the platform's media time: sample buffers, the MP4 writer and the audio re-timing
// all carry times in this form, so that a time read from a file and written back keeps its exact
// value instead of passing through a double.
//
// A time is invalid when it was never set or when an operation cannot give a result (an
// operand was invalid, the timescale is not positive, or the result does not fit). Invalid times
// compare equal to each other and later than every valid time; their seconds() are NaN.
class MediaTime {
public:
    // The invalid time.
    constexpr MediaTime() = default;
    // value / timescale seconds; invalid when timescale is not positive.
    constexpr MediaTime(int64_t value, int32_t timescale)
        : value_(value), timescale_(timescale), valid_(timescale > 0) {}

    static constexpr MediaTime invalid() { return MediaTime(); }
    static constexpr MediaTime zero() { return MediaTime(0, 1); }
    // `seconds` expressed in `preferredTimescale` units, rounded to the nearest unit (halves away
    // from zero). Invalid when `seconds` is not finite, the timescale is not positive, or the
    // value does not fit in 64 bits.
    static MediaTime fromSeconds(double seconds, int32_t preferredTimescale);

    constexpr bool isValid() const { return valid_; }
    constexpr int64_t value() const { return value_; }
    constexpr int32_t timescale() const { return timescale_; }
    // NaN for an invalid time.
    double seconds() const;

    // The same time in another timescale, rounded to the nearest unit (halves away from zero).
    MediaTime convertScale(int32_t timescale) const;

    // Exact when both have the same timescale; otherwise in the least common multiple of the two
    // timescales when it fits in 32 bits, else in the larger timescale (rounded). Invalid when
    // either operand is invalid or the value overflows.
    friend MediaTime operator+(MediaTime a, MediaTime b);
    friend MediaTime operator-(MediaTime a, MediaTime b);
    MediaTime& operator+=(MediaTime other) { return *this = *this + other; }
    MediaTime& operator-=(MediaTime other) { return *this = *this - other; }

    // Exact numeric comparison across timescales (1/2 == 300/600).
    friend std::strong_ordering operator<=>(MediaTime a, MediaTime b);
    friend bool operator==(MediaTime a, MediaTime b) { return (a <=> b) == std::strong_ordering::equal; }

private:
    int64_t value_ = 0;
    int32_t timescale_ = 0;
    bool valid_ = false;
};

} // namespace movlark
