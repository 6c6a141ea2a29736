/*
 * Names the keys under which preferences are stored, so that the code writing a value and the code
 * reading it back use the same text. The string, not the C++ name, identifies a stored value: if
 * one is changed, whatever was saved under the old text is no longer found and its reader falls
 * back to a default. Being inline constexpr, the constants can be included in many source files
 * without duplicate definitions.
 */
#pragma once

namespace movlark::PreferenceKey {

// The keys of the application's preferences suite.
inline constexpr const char* frameRate = "frameRate";
inline constexpr const char* frameDiffing = "frameDiffing";
inline constexpr const char* maxFileSizeKB = "maxFileSizeKB";
inline constexpr const char* webpQuality = "webpQuality";
inline constexpr const char* webpLossless = "webpLossless";
// Absence has a meaning here: SettingsManager::seedQualityPresetIfNeeded takes a missing text
// under this key as the signal to choose a preset.
inline constexpr const char* qualityPreset = "qualityPreset";
inline constexpr const char* outputFormat = "outputFormat";
inline constexpr const char* loopCount = "loopCount";
inline constexpr const char* showCursor = "showCursor";
inline constexpr const char* deduplicateFrames = "deduplicateFrames";
inline constexpr const char* showPreviewAfterCapture = "showPreviewAfterCapture";
inline constexpr const char* maxRecordingDuration = "maxRecordingDuration";
inline constexpr const char* inactivityTimeout = "inactivityTimeout";
inline constexpr const char* countdownDelay = "countdownDelay";
inline constexpr const char* autoStartAfterRegionSelection = "autoStartAfterRegionSelection";
inline constexpr const char* hotkeyKeyCode = "hotkeyKeyCode";
inline constexpr const char* hotkeyModifiers = "hotkeyModifiers";
inline constexpr const char* iconSize = "iconSize";
inline constexpr const char* iconColor = "iconColor";
inline constexpr const char* reduceMotionPreference = "reduceMotionPreference";
inline constexpr const char* libraryLayout = "libraryLayout";
inline constexpr const char* defaultSaveLocation = "defaultSaveLocation";
inline constexpr const char* crashReportingEnabled = "crashReportingEnabled";
inline constexpr const char* analyticsEnabled = "analyticsEnabled";
inline constexpr const char* loginHelperMigrated = "loginHelperMigrated";
inline constexpr const char* loginHelperPendingRegister = "loginHelperPendingRegister";
// Written by onboarding; the preset seeding only tests whether it is present.
inline constexpr const char* lastCompletedOnboardingVersion = "lastCompletedOnboardingVersion";

} // namespace movlark::PreferenceKey
