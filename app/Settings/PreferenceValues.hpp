#pragma once

// The value enumerations behind the settings pickers. They are kept together because they are
// one table: each has a stored raw value (integer or text), a list of all cases in picker order,
// a lookup from a raw value that yields no case for anything unlisted (texts match exactly,
// case-sensitively), and, where the picker shows one, a label looked up by key with its English
// default. FrameRate has no label: the picker shows the number.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Types/FrameRate.hpp"
#include "Types/LoopCount.hpp"

namespace movlark {

enum class MaxRecordingDuration { unlimited, thirtySeconds, oneMinute, twoMinutes, fiveMinutes, tenMinutes };
enum class InactivityTimeout { disabled, fiveSeconds, tenSeconds, thirtySeconds, oneMinute };
enum class CountdownDelay { none, three, five, ten };
enum class IconSize { small, regular, large };
enum class IconColor { automatic, blue, green, purple, orange, red };
enum class LibraryLayout { grid, list };
enum class ReduceMotionPreference { system, reduced, full };

inline constexpr std::array allMaxRecordingDurations = {
    MaxRecordingDuration::unlimited,  MaxRecordingDuration::thirtySeconds, MaxRecordingDuration::oneMinute,
    MaxRecordingDuration::twoMinutes, MaxRecordingDuration::fiveMinutes,   MaxRecordingDuration::tenMinutes};
inline constexpr std::array allInactivityTimeouts = {InactivityTimeout::disabled, InactivityTimeout::fiveSeconds,
                                                     InactivityTimeout::tenSeconds, InactivityTimeout::thirtySeconds,
                                                     InactivityTimeout::oneMinute};
inline constexpr std::array allCountdownDelays = {CountdownDelay::none, CountdownDelay::three, CountdownDelay::five,
                                                  CountdownDelay::ten};
inline constexpr std::array allIconSizes = {IconSize::small, IconSize::regular, IconSize::large};
inline constexpr std::array allIconColors = {IconColor::automatic, IconColor::blue,   IconColor::green,
                                             IconColor::purple,    IconColor::orange, IconColor::red};
inline constexpr std::array allLibraryLayouts = {LibraryLayout::grid, LibraryLayout::list};
inline constexpr std::array allReduceMotionPreferences = {ReduceMotionPreference::system,
                                                          ReduceMotionPreference::reduced, ReduceMotionPreference::full};

// Integer raw values in seconds. FrameRate and LoopCount are the core library's own types (frames
// per second; loop count, 0 = for ever), so a program that links both has one definition of each.
int64_t rawValue(MaxRecordingDuration value);
int64_t rawValue(InactivityTimeout value);
int64_t rawValue(CountdownDelay value);
std::optional<MaxRecordingDuration> maxRecordingDurationFromRawValue(int64_t raw);
std::optional<InactivityTimeout> inactivityTimeoutFromRawValue(int64_t raw);
std::optional<CountdownDelay> countdownDelayFromRawValue(int64_t raw);

// Text raw values.
std::string_view rawValue(IconSize value);
std::string_view rawValue(IconColor value);
std::string_view rawValue(LibraryLayout value);
std::string_view rawValue(ReduceMotionPreference value);
std::optional<IconSize> iconSizeFromRawValue(std::string_view raw);
std::optional<IconColor> iconColorFromRawValue(std::string_view raw);
std::optional<LibraryLayout> libraryLayoutFromRawValue(std::string_view raw);
std::optional<ReduceMotionPreference> reduceMotionPreferenceFromRawValue(std::string_view raw);

// Label keys ("settings.loopCount.once") and the localised labels ("Once").
std::string_view labelKey(LoopCount value);
std::string_view labelKey(MaxRecordingDuration value);
std::string_view labelKey(InactivityTimeout value);
std::string_view labelKey(CountdownDelay value);
std::string_view labelKey(IconSize value);
std::string_view labelKey(IconColor value);
std::string_view labelKey(LibraryLayout value);
std::string_view labelKey(ReduceMotionPreference value);
std::string label(LoopCount value);
std::string label(MaxRecordingDuration value);
std::string label(InactivityTimeout value);
std::string label(CountdownDelay value);
std::string label(IconSize value);
std::string label(IconColor value);
std::string label(LibraryLayout value);
std::string label(ReduceMotionPreference value);

// The tint of the tray icon for a colour choice, as "#RRGGBB" from the desktop's standard
// palette; none for `automatic` (no tint).
std::optional<std::string_view> color(IconColor value);

} // namespace movlark
