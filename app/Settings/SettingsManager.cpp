/*
 * Reads and writes the typed preferences on top of the key-value store. A getter fetches the raw
 * value, passes it through the matching lookup and substitutes its fallback when either step
 * yields nothing. Setters store raw values, and those for the icon, the shortcut, crash reporting
 * and analytics then post a notification, after the write so that observers can read the new
 * value. Quality presets go through a single store edit, shared by applying a preset and by the
 * seeding at launch. MotionPreference combines the stored choice with the desktop's setting.
 */
#include "Settings/SettingsManager.hpp"

#include "Accessibility/SystemSettings.hpp"
#include "Shell/NotificationCenter.hpp"
#include "Platform/Log.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Types/FrameRate.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>

namespace movlark {

namespace {

void post(std::string_view name) {
    NotificationCenter::defaultCenter().post(name);
}

// A stored integer that fits 32 bits unsigned; anything else reads as absent.
std::optional<uint32_t> storedUInt32(const char* key) {
    const auto value = SettingsManager::store().integer(key);
    // The range is checked on the 64-bit value before the cast, which would otherwise wrap:
    // 4294967295 is accepted, while 4294967296 would become 0 and -1 would become 4294967295.
    if (!value || *value < 0 || *value > int64_t(std::numeric_limits<uint32_t>::max())) return std::nullopt;
    return uint32_t(*value);
}

// The fallback is used in two cases, when no text is stored and when the lookup does not know the
// text.
template <typename E> E fromStoredText(const char* key, std::optional<E> (*lookup)(std::string_view), E fallback) {
    const auto text = SettingsManager::store().string(key);
    if (!text) return fallback;
    return lookup(*text).value_or(fallback);
}

// The lookup is a free template parameter here, so any callable that takes the integer and returns
// an optional of E will do.
template <typename E, typename Lookup> E fromStoredInteger(const char* key, Lookup lookup, E fallback) {
    const auto value = SettingsManager::store().integer(key);
    if (!value) return fallback;
    return lookup(*value).value_or(fallback);
}

} // namespace

uint32_t SettingsManager::hotkeyKeyCode() {
    return storedUInt32(PreferenceKey::hotkeyKeyCode).value_or(22);
}

uint32_t SettingsManager::hotkeyModifiers() {
    return storedUInt32(PreferenceKey::hotkeyModifiers).value_or(768);
}

void SettingsManager::setHotkey(uint32_t keyCode, uint32_t modifiers) {
    PreferencesStore preferences = store();
    preferences.setInteger(PreferenceKey::hotkeyKeyCode, keyCode);
    preferences.setInteger(PreferenceKey::hotkeyModifiers, modifiers);
    // Posted after both writes, so an observer that reads the shortcut back finds the new key code
    // together with its new modifiers.
    post(SettingsNotification::hotkeyChanged);
}

LoopCount SettingsManager::loopCount() {
    const auto value = store().integer(PreferenceKey::loopCount);
    // An empty optional compares unequal to any number, so an absent value passes both tests and
    // ends as infinite, as does a stored 2.
    if (value == 1) return LoopCount::once;
    if (value == 3) return LoopCount::three;
    return LoopCount::infinite;
}

MaxRecordingDuration SettingsManager::maxRecordingDuration() {
    return fromStoredInteger(PreferenceKey::maxRecordingDuration, maxRecordingDurationFromRawValue,
                             MaxRecordingDuration::unlimited);
}

InactivityTimeout SettingsManager::inactivityTimeout() {
    return fromStoredInteger(PreferenceKey::inactivityTimeout, inactivityTimeoutFromRawValue,
                             InactivityTimeout::tenSeconds);
}

CountdownDelay SettingsManager::countdownDelay() {
    return fromStoredInteger(PreferenceKey::countdownDelay, countdownDelayFromRawValue, CountdownDelay::none);
}

bool SettingsManager::showCursor() {
    return store().boolean(PreferenceKey::showCursor).value_or(true);
}

double SettingsManager::webpQuality() {
    return store().real(PreferenceKey::webpQuality).value_or(75.0);
}

std::optional<int64_t> SettingsManager::maxFileSizeKB() {
    const auto value = store().integer(PreferenceKey::maxFileSizeKB);
    // Zero and absent both mean no limit. Other numbers pass unchecked, including negative ones.
    if (!value || *value == 0) return std::nullopt;
    return value;
}

FrameRate SettingsManager::frameRate() {
    return fromStoredInteger(PreferenceKey::frameRate, frameRateFromRawValue, FrameRate::thirty);
}

bool SettingsManager::frameDiffing() {
    return store().boolean(PreferenceKey::frameDiffing).value_or(false);
}

bool SettingsManager::webpLossless() {
    return store().boolean(PreferenceKey::webpLossless).value_or(false);
}

QualityPreset SettingsManager::qualityPreset() {
    return fromStoredText(PreferenceKey::qualityPreset, qualityPresetFromRawValue, QualityPreset::custom);
}

OutputFormat SettingsManager::outputFormat() {
    return fromStoredText(PreferenceKey::outputFormat, outputFormatFromRawValue, OutputFormat::gif);
}

IconColor SettingsManager::iconColor() {
    return fromStoredText(PreferenceKey::iconColor, iconColorFromRawValue, IconColor::automatic);
}

bool SettingsManager::crashReportingEnabled() {
    return store().boolean(PreferenceKey::crashReportingEnabled).value_or(false);
}

bool SettingsManager::analyticsEnabled() {
    return store().boolean(PreferenceKey::analyticsEnabled).value_or(false);
}

IconSize SettingsManager::iconSize() {
    return fromStoredText(PreferenceKey::iconSize, iconSizeFromRawValue, IconSize::regular);
}

void SettingsManager::setIconSize(IconSize value) {
    store().setString(PreferenceKey::iconSize, rawValue(value));
    post(SettingsNotification::settingsChanged);
}

void SettingsManager::setIconColor(IconColor value) {
    store().setString(PreferenceKey::iconColor, rawValue(value));
    post(SettingsNotification::settingsChanged);
}

ReduceMotionPreference SettingsManager::reduceMotionPreference() {
    // Shares the reading that shouldAnimate uses, so the settings and the animations cannot
    // disagree on what a stored text means.
    return MotionPreference::preference();
}

void SettingsManager::setReduceMotionPreference(ReduceMotionPreference value) {
    store().setString(PreferenceKey::reduceMotionPreference, rawValue(value));
}

LibraryLayout SettingsManager::libraryLayout() {
    return fromStoredText(PreferenceKey::libraryLayout, libraryLayoutFromRawValue, LibraryLayout::grid);
}

void SettingsManager::setLibraryLayout(LibraryLayout value) {
    store().setString(PreferenceKey::libraryLayout, rawValue(value));
}

void SettingsManager::setOutputFormat(OutputFormat value) {
    store().setString(PreferenceKey::outputFormat, rawValue(value));
}

void SettingsManager::setCrashReportingEnabled(bool value) {
    store().setBoolean(PreferenceKey::crashReportingEnabled, value);
    post(SettingsNotification::crashReportingChanged);
}

void SettingsManager::setAnalyticsEnabled(bool value) {
    store().setBoolean(PreferenceKey::analyticsEnabled, value);
    post(SettingsNotification::analyticsChanged);
}

std::optional<std::filesystem::path> SettingsManager::defaultSaveLocation() {
    const auto stored = store().string(PreferenceKey::defaultSaveLocation);
    // The empty test must precede front(), which is undefined on an empty string. A relative path
    // is refused because its meaning would depend on the current directory.
    if (!stored || stored->empty() || stored->front() != '/') return std::nullopt;
    std::error_code error;
    // The overload with an error code returns false instead of throwing, so an unreachable folder
    // simply reads as none.
    if (!std::filesystem::is_directory(*stored, error)) return std::nullopt;
    return std::filesystem::path(*stored);
}

void SettingsManager::setDefaultSaveLocation(const std::optional<std::filesystem::path>& folder) {
    if (!folder) {
        store().remove(PreferenceKey::defaultSaveLocation);
        return;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(*folder, error);
    if (error || !std::filesystem::is_directory(absolute, error)) {
        // is_directory can return false without setting an error, as for an existing plain file.
        // The message is then supplied here, since the error's own text would describe success.
        const std::string reason =
            error ? error.message() : std::make_error_code(std::errc::not_a_directory).message();
        log::error("Movlark: failed to persist default save location bookmark: " + reason + " (" +
                   folder->string() + ")");
        return;
    }
    // The path was made absolute first, so it passes the getter's leading-slash test. Normalising
    // works on the text alone, without following symbolic links: "/data/./clips/../out" is stored
    // as "/data/out".
    store().setString(PreferenceKey::defaultSaveLocation, absolute.lexically_normal().string());
}

void SettingsManager::setQualityPreset(QualityPreset preset) {
    store().setString(PreferenceKey::qualityPreset, rawValue(preset));
}

namespace {

// Takes the caller's edit, so the values and the preset name land in the same store update. For
// high this writes thirty frames, diffing off, 5120, 90.0 and lossless off, then "high"; for
// custom, values() is empty and the individual settings stay as they are.
void storeQualityPreset(PreferencesStore::Edit& preferences, QualityPreset preset) {
    if (const auto v = values(preset)) {
        preferences.setInteger(PreferenceKey::frameRate, rawValue(v->frameRate));
        preferences.setBoolean(PreferenceKey::frameDiffing, v->frameDiffing);
        preferences.setInteger(PreferenceKey::maxFileSizeKB, v->maxFileSizeKB);
        preferences.setReal(PreferenceKey::webpQuality, v->webpQuality);
        preferences.setBoolean(PreferenceKey::webpLossless, false);
    }
    preferences.setString(PreferenceKey::qualityPreset, rawValue(preset));
}

} // namespace

void SettingsManager::applyQualityPreset(QualityPreset preset) {
    // One write for the preset and its values: the file also holds the library, which may be
    // megabytes.
    store().update([&](PreferencesStore::Edit& preferences) { storeQualityPreset(preferences, preset); });
}

void SettingsManager::seedQualityPresetIfNeeded() {
    store().update([](PreferencesStore::Edit& preferences) { seedQualityPresetIfNeeded(preferences); });
}

void SettingsManager::seedQualityPresetIfNeeded(PreferencesStore::Edit& preferences) {
    // Any stored text ends the seeding, even one no preset matches. Each path below stores a text,
    // so a later call stops here and leaves the user's choice alone.
    if (preferences.string(PreferenceKey::qualityPreset)) return;
    // Presence counts, not the value: a stored false or 0 is enough to mark an existing
    // installation, whose settings must not be overwritten with balanced.
    const bool fresh = !preferences.contains(PreferenceKey::frameRate) &&
                       !preferences.contains(PreferenceKey::frameDiffing) &&
                       !preferences.contains(PreferenceKey::maxFileSizeKB) &&
                       !preferences.contains(PreferenceKey::lastCompletedOnboardingVersion);
    if (fresh) {
        storeQualityPreset(preferences, QualityPreset::balanced);
        return;
    }
    // An upgrade keeps its values; only the preset they match is recorded. For recognition 30 and
    // anything unlisted count alike, as thirty.
    const std::optional<int64_t> rate = preferences.integer(PreferenceKey::frameRate);
    const FrameRate frameRate =
        rate ? frameRateFromRawValue(*rate).value_or(FrameRate::thirty) : FrameRate::thirty;
    std::optional<int64_t> maxFileSizeKB = preferences.integer(PreferenceKey::maxFileSizeKB);
    // Mirrors maxFileSizeKB(), where 0 means no limit; without a limit the detection below gives
    // custom.
    if (maxFileSizeKB == 0) maxFileSizeKB.reset();
    // Missing values take the getters' fallbacks, so the detected preset describes the settings in
    // effect. With only a size limit of 5120 stored, the rate counts as thirty and diffing as off,
    // which is recorded as "high".
    preferences.setString(
        PreferenceKey::qualityPreset,
        rawValue(detectedQualityPreset(
            frameRate, preferences.boolean(PreferenceKey::frameDiffing).value_or(false), maxFileSizeKB)));
}

namespace MotionPreference {

ReduceMotionPreference preference() {
    const auto text = SettingsManager::store().string(PreferenceKey::reduceMotionPreference);
    // These texts must stay the same as the raw values in the kMotion table, because
    // setReduceMotionPreference writes those. An absent text equals neither and falls through to
    // system.
    if (text == "reduced") return ReduceMotionPreference::reduced;
    if (text == "full") return ReduceMotionPreference::full;
    return ReduceMotionPreference::system;
}

bool shouldAnimate() {
    switch (preference()) {
    case ReduceMotionPreference::reduced: return false;
    case ReduceMotionPreference::full: return true;
    // The desktop is asked on each call, so the answer is not tied to the setting at launch. An
    // explicit reduced or full never gets this far.
    case ReduceMotionPreference::system: return !SystemSettings::reduceMotion();
    }
    return true;
}

} // namespace MotionPreference

} // namespace movlark
