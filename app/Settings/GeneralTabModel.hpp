#pragma once

#include "Shell/NotificationCenter.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Platform/HotkeyBackend.hpp"
#include "Platform/LoginItemService.hpp"
#include "Settings/PreferenceValues.hpp"
#include "Settings/QualityPreset.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace movlark {

// The state of the General settings tab and every action behind its rows, without the widgets.
//
// The state is read from the preferences once, when the model is made (a new settings window
// makes a new one), and is not re-read: it changes only through the calls below. Each `set…`
// call is a user's change of one control: it changes the state and, when the value differs from
// the state's, runs the control's change action. Plain controls store the new value. Controls of a
// quality-preset value (frame rate, frame diffing, size limit, WebP quality, lossless WebP) compare
// with the stored value first and, when it differs, store it and turn the preset to custom; applying
// a preset stores its values and then loads them without running those actions.
//
// onChanged is called after every change of the state, however caused (a user's change, a preset,
// the login status read again, a registration-failure notice), so a view can show it. Main thread.
class GeneralTabModel {
public:
    // `loginHelper` is the launch-at-login item; `hotkeys` answers the availability probe;
    // `center` delivers the registration-failure notice. All must outlive the model.
    GeneralTabModel(LoginItemService& loginHelper, HotkeyBackend& hotkeys, NotificationCenter& center);
    GeneralTabModel(const GeneralTabModel&) = delete;
    GeneralTabModel& operator=(const GeneralTabModel&) = delete;

    std::function<void()> onChanged;

    // --- State.
    bool launchAtLogin() const { return launchAtLogin_; }
    FrameRate frameRate() const { return frameRate_; }
    bool showCursor() const { return showCursor_; }
    LoopCount loopCount() const { return loopCount_; }
    bool frameDiffingEnabled() const { return frameDiffingEnabled_; }
    bool deduplicateFramesEnabled() const { return deduplicateFramesEnabled_; }
    bool showPreviewAfterCapture() const { return showPreviewAfterCapture_; }
    MaxRecordingDuration maxRecordingDuration() const { return maxRecordingDuration_; }
    InactivityTimeout inactivityTimeout() const { return inactivityTimeout_; }
    CountdownDelay countdownDelay() const { return countdownDelay_; }
    bool autoStartAfterRegionSelection() const { return autoStartAfterRegionSelection_; }
    OutputFormat outputFormat() const { return outputFormat_; }
    int64_t maxFileSizeKB() const { return maxFileSizeKB_; } // 0 = no limit
    double webpQuality() const { return webpQuality_; }
    bool webpLossless() const { return webpLossless_; }
    const std::optional<std::filesystem::path>& defaultSaveLocation() const { return defaultSaveLocation_; }
    uint32_t hotkeyKeyCode() const { return hotkeyKeyCode_; }
    uint32_t hotkeyModifiers() const { return hotkeyModifiers_; }
    bool isRecordingHotkey() const { return isRecordingHotkey_; }
    bool hotkeyConflict() const { return hotkeyConflict_; }
    bool crashReportingEnabled() const { return crashReportingEnabled_; }
    bool analyticsEnabled() const { return analyticsEnabled_; }
    QualityPreset selectedPreset() const { return selectedPreset_; }

    // --- Launch at login: asks the login item service to register or unregister the helper, then
    // shows the status it reports (on only when enabled). Showing it is no new request.
    void setLaunchAtLogin(bool value);

    // --- Quality preset: applies the preset unless it is the one stored.
    void setSelectedPreset(QualityPreset preset);
    // Stores the preset's values, then loads the five preset values into the state.
    void applyPreset(QualityPreset preset);
    static std::string presetLabel(QualityPreset preset);
    static std::string presetSubtitle(QualityPreset preset);

    // --- Recording and output rows.
    void setFrameRate(FrameRate value);
    void setShowCursor(bool value);
    void setLoopCount(LoopCount value);
    void setFrameDiffingEnabled(bool value);
    void setDeduplicateFramesEnabled(bool value);
    void setShowPreviewAfterCapture(bool value);
    void setMaxRecordingDuration(MaxRecordingDuration value);
    void setInactivityTimeout(InactivityTimeout value);
    void setCountdownDelay(CountdownDelay value);
    void setAutoStartAfterRegionSelection(bool value);
    void setOutputFormat(OutputFormat value);
    void setMaxFileSizeKB(int64_t value);
    void setWebpQuality(double value);
    void setWebpLossless(bool value);
    // Stores "custom" under "qualityPreset", then selects custom (which then applies nothing).
    void markCustomFromManualEdit();
    // The slider's value text: the quality truncated toward zero ("75"); "0" for a value that is
    // not a finite number within the 64-bit range.
    static std::string webpQualityText(double quality);

    // --- Recording shortcut (the recorder field's callbacks, and Reset).
    void startRecordingHotkey();
    void cancelRecordingHotkey();
    // Probes the combination (unless it is the one shown) and, when free, stores it; when taken,
    // shows the conflict and keeps everything else.
    void recordHotkey(uint32_t keyCode, uint32_t modifiers);
    // Stores the default shortcut, no probe.
    void resetHotkey();
    // Reset is offered while the shown shortcut is not the default.
    bool isResetVisible() const;

    // --- Default save location (the view runs the folder dialog).
    void chooseSaveFolder(const std::filesystem::path& folder);
    void clearSaveFolder();

    // --- Privacy.
    void setCrashReportingEnabled(bool value);
    void setAnalyticsEnabled(bool value);

private:
    void changed();
    void reloadPresetValues();

    LoginItemService& loginHelper_;
    HotkeyBackend& hotkeys_;
    NotificationCenter::Observation registrationFailed_;

    bool launchAtLogin_;
    FrameRate frameRate_;
    bool showCursor_;
    LoopCount loopCount_;
    bool frameDiffingEnabled_;
    bool deduplicateFramesEnabled_;
    bool showPreviewAfterCapture_;
    MaxRecordingDuration maxRecordingDuration_;
    InactivityTimeout inactivityTimeout_;
    CountdownDelay countdownDelay_;
    bool autoStartAfterRegionSelection_;
    OutputFormat outputFormat_;
    int64_t maxFileSizeKB_;
    double webpQuality_;
    bool webpLossless_;
    std::optional<std::filesystem::path> defaultSaveLocation_;
    uint32_t hotkeyKeyCode_;
    uint32_t hotkeyModifiers_;
    bool isRecordingHotkey_ = false;
    bool hotkeyConflict_ = false;
    bool crashReportingEnabled_;
    bool analyticsEnabled_;
    QualityPreset selectedPreset_;
};

} // namespace movlark
