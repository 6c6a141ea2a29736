/*
 * Translates the settings enumerations to and from their stored raw values, and to the keys of
 * their labels. Each enumeration has one constant table whose rows join a case, its raw value and
 * its label key, and three small templates search those tables from front to back. The public
 * functions just pick the table for their type; label then hands the key to Localizer::text. The
 * tint colours are the exception, chosen by a switch. The tables are constant, so nothing here
 * changes while the program runs.
 */
#include "Settings/PreferenceValues.hpp"

#include "Shell/Localizer.hpp"

namespace movlark {

namespace {

// One case of an enumeration. The raw part is what ends up in the preferences, so changing it in a
// table orphans values already saved, while the key only affects which label is looked up.
template <typename E, typename Raw> struct Row {
    E value;
    Raw raw;
    std::string_view key;
};

// Needs a table with at least one row, because a value without a row gets the first row's raw
// value. An enumerator added without a row therefore still compiles, but is stored as that first
// case: a new MaxRecordingDuration would be saved as 0, which reads back as unlimited.
template <typename E, typename Raw, std::size_t N>
Raw rawOf(const std::array<Row<E, Raw>, N>& rows, E value) {
    for (const auto& row : rows)
        if (row.value == value) return row.raw;
    return rows[0].raw;
}

// The first matching row wins, so raw values must be unique within a table. With kMaxDurations,
// 120 passes the rows for 0, 30 and 60 and gives twoMinutes; 45 matches no row and gives none,
// leaving the fallback to the caller. In is deduced apart from Raw, so the argument need not have
// exactly the table's type.
template <typename E, typename Raw, std::size_t N, typename In>
std::optional<E> caseOf(const std::array<Row<E, Raw>, N>& rows, In raw) {
    for (const auto& row : rows)
        if (row.raw == raw) return row.value;
    return std::nullopt;
}

// Falls back to the first row like rawOf, so a case without a row shows the first case's label.
template <typename E, typename Raw, std::size_t N>
std::string_view keyOf(const std::array<Row<E, Raw>, N>& rows, E value) {
    for (const auto& row : rows)
        if (row.value == value) return row.key;
    return rows[0].key;
}

using I = int64_t;
using T = std::string_view;

// Within these functions only labelKey reads this table. SettingsManager::loopCount compares the
// stored number with 1 and 3 itself, so a new loop count has to be added there as well.
constexpr std::array<Row<LoopCount, I>, 3> kLoopCounts = {{
    {LoopCount::infinite, 0, "settings.loopCount.infinite"},
    {LoopCount::once, 1, "settings.loopCount.once"},
    {LoopCount::three, 3, "settings.loopCount.three"},
}};
// The array size is written out by hand. Too small a number fails to compile, but too large a one
// leaves zero-filled rows at the end, so change it together with the rows.
constexpr std::array<Row<MaxRecordingDuration, I>, 6> kMaxDurations = {{
    {MaxRecordingDuration::unlimited, 0, "settings.recording.maxDuration.unlimited"},
    {MaxRecordingDuration::thirtySeconds, 30, "settings.recording.maxDuration.30s"},
    {MaxRecordingDuration::oneMinute, 60, "settings.recording.maxDuration.1m"},
    {MaxRecordingDuration::twoMinutes, 120, "settings.recording.maxDuration.2m"},
    {MaxRecordingDuration::fiveMinutes, 300, "settings.recording.maxDuration.5m"},
    {MaxRecordingDuration::tenMinutes, 600, "settings.recording.maxDuration.10m"},
}};
// The first row, disabled, is not the fallback for a bad stored number:
// SettingsManager::inactivityTimeout turns an unlisted 7 into tenSeconds.
constexpr std::array<Row<InactivityTimeout, I>, 5> kInactivity = {{
    {InactivityTimeout::disabled, 0, "settings.recording.inactivityTimeout.disabled"},
    {InactivityTimeout::fiveSeconds, 5, "settings.recording.inactivityTimeout.5s"},
    {InactivityTimeout::tenSeconds, 10, "settings.recording.inactivityTimeout.10s"},
    {InactivityTimeout::thirtySeconds, 30, "settings.recording.inactivityTimeout.30s"},
    {InactivityTimeout::oneMinute, 60, "settings.recording.inactivityTimeout.1m"},
}};
constexpr std::array<Row<CountdownDelay, I>, 4> kCountdowns = {{
    {CountdownDelay::none, 0, "settings.recording.countdownDelay.none"},
    {CountdownDelay::three, 3, "settings.recording.countdownDelay.3s"},
    {CountdownDelay::five, 5, "settings.recording.countdownDelay.5s"},
    {CountdownDelay::ten, 10, "settings.recording.countdownDelay.10s"},
}};
constexpr std::array<Row<IconSize, T>, 3> kIconSizes = {{
    {IconSize::small, "small", "settings.iconSize.small"},
    {IconSize::regular, "regular", "settings.iconSize.regular"},
    {IconSize::large, "large", "settings.iconSize.large"},
}};
// A new colour needs a row here and also a case in color() below, which does not read this table.
constexpr std::array<Row<IconColor, T>, 6> kIconColors = {{
    {IconColor::automatic, "automatic", "settings.iconColor.automatic"},
    {IconColor::blue, "blue", "settings.iconColor.blue"},
    {IconColor::green, "green", "settings.iconColor.green"},
    {IconColor::purple, "purple", "settings.iconColor.purple"},
    {IconColor::orange, "orange", "settings.iconColor.orange"},
    {IconColor::red, "red", "settings.iconColor.red"},
}};
constexpr std::array<Row<LibraryLayout, T>, 2> kLayouts = {{
    {LibraryLayout::grid, "grid", "home.layout.grid"},
    {LibraryLayout::list, "list", "home.layout.list"},
}};
constexpr std::array<Row<ReduceMotionPreference, T>, 3> kMotion = {{
    {ReduceMotionPreference::system, "system", "settings.reduceMotion.system"},
    {ReduceMotionPreference::reduced, "reduced", "settings.reduceMotion.reduced"},
    {ReduceMotionPreference::full, "full", "settings.reduceMotion.full"},
}};

} // namespace

int64_t rawValue(MaxRecordingDuration value) { return rawOf(kMaxDurations, value); }
int64_t rawValue(InactivityTimeout value) { return rawOf(kInactivity, value); }
int64_t rawValue(CountdownDelay value) { return rawOf(kCountdowns, value); }
std::optional<MaxRecordingDuration> maxRecordingDurationFromRawValue(int64_t raw) {
    return caseOf(kMaxDurations, raw);
}
std::optional<InactivityTimeout> inactivityTimeoutFromRawValue(int64_t raw) { return caseOf(kInactivity, raw); }
std::optional<CountdownDelay> countdownDelayFromRawValue(int64_t raw) { return caseOf(kCountdowns, raw); }

// The views returned for text raw values and label keys point at string literals in the tables, so
// they stay valid for the whole run and need no copy.
std::string_view rawValue(IconSize value) { return rawOf(kIconSizes, value); }
std::string_view rawValue(IconColor value) { return rawOf(kIconColors, value); }
std::string_view rawValue(LibraryLayout value) { return rawOf(kLayouts, value); }
std::string_view rawValue(ReduceMotionPreference value) { return rawOf(kMotion, value); }
std::optional<IconSize> iconSizeFromRawValue(std::string_view raw) { return caseOf(kIconSizes, raw); }
std::optional<IconColor> iconColorFromRawValue(std::string_view raw) { return caseOf(kIconColors, raw); }
std::optional<LibraryLayout> libraryLayoutFromRawValue(std::string_view raw) { return caseOf(kLayouts, raw); }
std::optional<ReduceMotionPreference> reduceMotionPreferenceFromRawValue(std::string_view raw) {
    return caseOf(kMotion, raw);
}

std::string_view labelKey(LoopCount value) { return keyOf(kLoopCounts, value); }
std::string_view labelKey(MaxRecordingDuration value) { return keyOf(kMaxDurations, value); }
std::string_view labelKey(InactivityTimeout value) { return keyOf(kInactivity, value); }
std::string_view labelKey(CountdownDelay value) { return keyOf(kCountdowns, value); }
std::string_view labelKey(IconSize value) { return keyOf(kIconSizes, value); }
std::string_view labelKey(IconColor value) { return keyOf(kIconColors, value); }
std::string_view labelKey(LibraryLayout value) { return keyOf(kLayouts, value); }
std::string_view labelKey(ReduceMotionPreference value) { return keyOf(kMotion, value); }
std::string label(LoopCount value) { return Localizer::text(labelKey(value)); }
std::string label(MaxRecordingDuration value) { return Localizer::text(labelKey(value)); }
std::string label(InactivityTimeout value) { return Localizer::text(labelKey(value)); }
std::string label(CountdownDelay value) { return Localizer::text(labelKey(value)); }
std::string label(IconSize value) { return Localizer::text(labelKey(value)); }
std::string label(IconColor value) { return Localizer::text(labelKey(value)); }
std::string label(LibraryLayout value) { return Localizer::text(labelKey(value)); }
std::string label(ReduceMotionPreference value) { return Localizer::text(labelKey(value)); }

// The switch has no default, which lets a compiler warn when an enumerator is left out. The return
// after it covers a value outside the enumeration, which gets no tint, just like automatic.
std::optional<std::string_view> color(IconColor value) {
    switch (value) {
    case IconColor::automatic: return std::nullopt;
    case IconColor::blue: return "#3584E4";
    case IconColor::green: return "#33D17A";
    case IconColor::purple: return "#9141AC";
    case IconColor::orange: return "#FF7800";
    case IconColor::red: return "#E01B24";
    }
    return std::nullopt;
}

} // namespace movlark
