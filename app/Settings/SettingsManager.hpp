#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Settings/PreferenceValues.hpp"
#include "Settings/QualityPreset.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace movlark {

// The application's preferences: typed getters and setters over the standard suite
// (PreferencesStore::standard()). No default is ever stored: each getter applies its own when the
// key is absent, and a stored value it cannot use (another kind, an unlisted value, a number out
// of its range) reads as its fallback, never as an error. Nothing is cached: every getter reads
// the store and every setter writes at once, then posts its notification (if any) on the calling
// thread through NotificationCenter::defaultCenter(). Setters are called on the main thread;
// getters from any thread.
struct SettingsManager {
    static PreferencesStore store() { return PreferencesStore::standard(); }

    // Shortcut: 32-bit key code and modifier mask; 22 and 768 (command-shift-6) when absent or
    // not a 32-bit unsigned integer. Stored 0 is key code 0 / no modifiers.
    static uint32_t hotkeyKeyCode();
    static uint32_t hotkeyModifiers();
    // Stores both, then posts hotkeyChanged once. Neither checks nor registers the shortcut.
    static void setHotkey(uint32_t keyCode, uint32_t modifiers);

    static LoopCount loopCount();                       // 1, 3; anything else infinite
    static MaxRecordingDuration maxRecordingDuration(); // unlisted or absent: unlimited
    static InactivityTimeout inactivityTimeout();       // unlisted or absent: ten seconds; 0 disabled
    static CountdownDelay countdownDelay();             // unlisted or absent: none
    static bool showCursor();                           // absent: true
    static double webpQuality();                        // absent or not finite: 75.0; stored 0 is 0
    static std::optional<int64_t> maxFileSizeKB();      // absent or 0: no limit; else as stored

    // Keys the recording and the settings tabs read with the same fallbacks.
    static FrameRate frameRate();         // unlisted or absent: thirty
    static bool frameDiffing();           // absent: false
    static bool webpLossless();           // absent: false
    static QualityPreset qualityPreset(); // unlisted or absent: custom
    static OutputFormat outputFormat();   // unlisted or absent: gif
    static IconColor iconColor();         // unlisted or absent: automatic
    static bool crashReportingEnabled();  // absent: false
    static bool analyticsEnabled();       // absent: false

    static IconSize iconSize(); // unlisted or absent: regular
    // Stores the raw text, then posts settingsChanged, also when the value did not change.
    static void setIconSize(IconSize value);
    static void setIconColor(IconColor value); // same
    static ReduceMotionPreference reduceMotionPreference();
    static void setReduceMotionPreference(ReduceMotionPreference value); // posts nothing
    static LibraryLayout libraryLayout(); // "list" gives list; anything else grid
    static void setLibraryLayout(LibraryLayout value);
    static void setOutputFormat(OutputFormat value);
    static void setCrashReportingEnabled(bool value); // then posts crashReportingChanged
    static void setAnalyticsEnabled(bool value);      // then posts analyticsChanged

    // The default save folder is stored as its absolute path. The getter yields it only while a
    // folder is there (otherwise none, and the stored path stays for when it comes back). The
    // setter removes the key for none; for a path that is not an existing folder it logs
    // "Movlark: failed to persist default save location bookmark: …" and keeps the previous value.
    static std::optional<std::filesystem::path> defaultSaveLocation();
    static void setDefaultSaveLocation(const std::optional<std::filesystem::path>& folder);

    // Stores the preset's raw value; posts nothing.
    static void setQualityPreset(QualityPreset preset);
    // custom: stores "custom" only. Otherwise frame rate, frame diffing, size limit, WebP quality,
    // lossless off, then the preset, in that order. Posts nothing.
    static void applyQualityPreset(QualityPreset preset);
    // Once per launch: when no text is stored under "qualityPreset", a fresh installation (none of
    // frame rate, frame diffing, size limit nor the onboarding version stored) gets balanced
    // applied; an upgrade gets the preset its stored values match, stored alone.
    static void seedQualityPresetIfNeeded();
    // The same within a change the caller makes (the launch's one write of the preferences).
    static void seedQualityPresetIfNeeded(PreferencesStore::Edit& preferences);
};

namespace MotionPreference {
// "reduced" and "full" give their case; absent or any other text gives system.
ReduceMotionPreference preference();
// Whether an animated element should animate now: reduced never, full always, system unless the
// desktop asks for reduced motion (SystemSettings::reduceMotion()).
bool shouldAnimate();
} // namespace MotionPreference

} // namespace movlark
