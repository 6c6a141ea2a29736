/*
 * Converts between DateSeconds and date-time text by plain arithmetic on UTC days of 86400
 * seconds. Parsing checks the fixed punctuation first, then reads each field at its known position
 * and subtracts the zone's offset to reach UTC. Formatting goes the other way and writes only the
 * "Z" form.
 */
#include "Foundation/ISO8601.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace movlark::ISO8601 {

namespace {

// Accepts nothing but ASCII digits, so a sign or a space inside a field makes the whole field
// absent.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

DateSeconds distantPast() {
    using namespace std::chrono;
    return DateSeconds(sys_days(year(1) / January / 1).time_since_epoch());
}

std::string format(DateSeconds date) {
    using namespace std::chrono;
    double seconds = std::floor(date.time_since_epoch().count());
    // NaN and the infinities print as 1970-01-01T00:00:00Z.
    if (!std::isfinite(seconds)) seconds = 0;
    auto whole = static_cast<std::int64_t>(seconds);
    std::int64_t days = whole / 86400;
    std::int64_t rest = whole % 86400;
    // Integer division truncates toward zero, so a time before 1970 leaves a negative remainder
    // and needs a day borrowed: -1 gives days 0 and rest -1, which become -1 and 86399, or
    // 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    year_month_day ymd{sys_days(std::chrono::days(days))};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60),
                  static_cast<int>(rest % 60));
    return text;
}

std::optional<DateSeconds> parse(std::string_view text) {
    using namespace std::chrono;
    // YYYY-MM-DDTHH:MM:SS then the zone
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    // A leap second, written as second 60, is refused here.
    if (*h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    year_month_day ymd{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    // Catches what the digits alone allow, such as month 13 or 30 February.
    if (!ymd.ok()) return std::nullopt;

    std::string_view zone = text.substr(19);
    int offsetSeconds = 0;
    if (zone == "Z") {
        offsetSeconds = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto oh = digits(zone, 1, 2), om = digits(zone, 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // An offset ahead of UTC is positive and is subtracted below: 12:00:00+02:00 gives 7200
        // and reads as 10:00:00Z.
        offsetSeconds = (*oh * 3600 + *om * 60) * (zone[0] == '+' ? 1 : -1);
    } else {
        return std::nullopt;
    }
    double seconds = static_cast<double>(sys_days(ymd).time_since_epoch().count()) * 86400.0 + *h * 3600 +
                     *mi * 60 + *s - offsetSeconds;
    return DateSeconds(duration<double>(seconds));
}

} // namespace movlark::ISO8601
