/*
 * Carries each change of a settings control into the stored preferences and reports it through
 * changed(). The setters skip an equal value, update the field, store it and then report. Editing
 * a preset-governed value also turns the preset to custom, while applying a preset runs the other
 * way: it stores first and then reloads the fields. Launch at login and the shortcut depend on
 * outside services as well, whose answer decides what is finally shown. The conflict flag is
 * shared by the recorder calls, the probe and the registration-failure notice.
 */
#include "Settings/GeneralTabModel.hpp"

#include "Shell/Localizer.hpp"
#include "Hotkey/HotkeyManager.hpp"
#include "Platform/LaunchAtLogin.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"
#include "Settings/SettingsNotification.hpp"

#include <cmath>

namespace movlark {

namespace {

// A key that was never stored reads as off.
bool storedBoolean(const char* key) {
    return SettingsManager::store().boolean(key).value_or(false);
}

// Any status other than enabled, such as one waiting for approval, shows as off.
bool helperEnabled(const LoginItemService& helper) {
    return helper.status() == LoginItemStatus::enabled;
}

} // namespace

GeneralTabModel::GeneralTabModel(LoginItemService& loginHelper, HotkeyBackend& hotkeys,
                                 NotificationCenter& center)
    : loginHelper_(loginHelper), hotkeys_(hotkeys), launchAtLogin_(helperEnabled(loginHelper)),
      frameRate_(SettingsManager::frameRate()), showCursor_(SettingsManager::showCursor()),
      loopCount_(SettingsManager::loopCount()),
      frameDiffingEnabled_(storedBoolean(PreferenceKey::frameDiffing)),
      deduplicateFramesEnabled_(storedBoolean(PreferenceKey::deduplicateFrames)),
      showPreviewAfterCapture_(storedBoolean(PreferenceKey::showPreviewAfterCapture)),
      maxRecordingDuration_(SettingsManager::maxRecordingDuration()),
      inactivityTimeout_(SettingsManager::inactivityTimeout()),
      countdownDelay_(SettingsManager::countdownDelay()),
      autoStartAfterRegionSelection_(storedBoolean(PreferenceKey::autoStartAfterRegionSelection)),
      outputFormat_(SettingsManager::outputFormat()),
      maxFileSizeKB_(SettingsManager::maxFileSizeKB().value_or(0)),
      webpQuality_(SettingsManager::webpQuality()), webpLossless_(storedBoolean(PreferenceKey::webpLossless)),
      defaultSaveLocation_(SettingsManager::defaultSaveLocation()),
      hotkeyKeyCode_(SettingsManager::hotkeyKeyCode()), hotkeyModifiers_(SettingsManager::hotkeyModifiers()),
      crashReportingEnabled_(storedBoolean(PreferenceKey::crashReportingEnabled)),
      analyticsEnabled_(storedBoolean(PreferenceKey::analyticsEnabled)),
      selectedPreset_(SettingsManager::qualityPreset()) {
    // Posted on the main thread by the shell; handled right there.
    registrationFailed_ =
        center.addObserver(std::string(SettingsNotification::hotkeyRegistrationFailed), nullptr, [this] {
            // Only the flag changes; the shown shortcut stays, so the user can see which
            // combination failed.
            hotkeyConflict_ = true;
            changed();
        });
}

void GeneralTabModel::changed() {
    // A model without a view is valid, and calling an empty std::function would throw.
    if (onChanged) onChanged();
}

// --- Launch at login.

void GeneralTabModel::setLaunchAtLogin(bool value) {
    if (value == launchAtLogin_) return;
    launchAtLogin_ = value;
    LaunchAtLogin::setLaunchAtLogin(loginHelper_, value);
    // The toggle shows what the service now reports, which may differ from the request (a
    // failure, an item waiting for approval). Showing it is not a new request: asking the other way
    // would undo a registration the user still has to approve.
    launchAtLogin_ = helperEnabled(loginHelper_);
    // Reported even when the status ends where it began. If the user switches on and the service
    // is still waiting for approval, the field goes from true back to false, and the view needs
    // this call to move its switch back.
    changed();
}

// --- Quality preset.

void GeneralTabModel::setSelectedPreset(QualityPreset preset) {
    if (preset == selectedPreset_) return;
    // Selected before applying, so the onChanged call made inside applyPreset already shows the
    // new preset. A preset that gets applied therefore reports twice, once there and once at the
    // end here.
    selectedPreset_ = preset;
    // Compared with the stored preset, not the previous selection: a manual edit stores "custom"
    // before it selects custom, and then nothing is applied over it.
    if (preset != SettingsManager::qualityPreset()) applyPreset(preset);
    changed();
}

// Leaves selectedPreset_ alone; setSelectedPreset sets it before coming here.
void GeneralTabModel::applyPreset(QualityPreset preset) {
    SettingsManager::applyQualityPreset(preset);
    reloadPresetValues();
    changed();
}

// Reports nothing itself: applyPreset does so once all five fields are loaded, so a view never
// shows a mix of two presets. A value that presets govern but that is left out here would keep
// showing its old setting.
void GeneralTabModel::reloadPresetValues() {
    frameRate_ = SettingsManager::frameRate();
    frameDiffingEnabled_ = storedBoolean(PreferenceKey::frameDiffing);
    maxFileSizeKB_ = SettingsManager::maxFileSizeKB().value_or(0);
    webpQuality_ = SettingsManager::webpQuality();
    webpLossless_ = storedBoolean(PreferenceKey::webpLossless);
}

// The switch has no default, so compilers can warn when a preset is added without a label. Custom
// breaks out to the final return.
std::string GeneralTabModel::presetLabel(QualityPreset preset) {
    switch (preset) {
    case QualityPreset::low:
        return Localizer::text("settings.qualityPreset.low", "Low");
    case QualityPreset::balanced:
        return Localizer::text("settings.qualityPreset.balanced", "Balanced");
    case QualityPreset::high:
        return Localizer::text("settings.qualityPreset.high", "High");
    case QualityPreset::custom:
        break;
    }
    return Localizer::text("settings.qualityPreset.custom", "Custom");
}

std::string GeneralTabModel::presetSubtitle(QualityPreset preset) {
    switch (preset) {
    case QualityPreset::low:
        return Localizer::text("settings.qualityPreset.low.subtitle", "Best for chat and issue comments");
    case QualityPreset::balanced:
        return Localizer::text("settings.qualityPreset.balanced.subtitle", "Good quality, modest file size");
    case QualityPreset::high:
        return Localizer::text("settings.qualityPreset.high.subtitle", "Best quality, largest file");
    case QualityPreset::custom:
        break;
    }
    return Localizer::text("settings.qualityPreset.custom.subtitle", "Fine-tune every setting yourself");
}

// --- Recording rows. Plain ones store the value.

void GeneralTabModel::setShowCursor(bool value) {
    // Besides saving a write, this check, repeated in the other value setters, ends the loop when
    // a view updates its control from onChanged and the control calls the setter back.
    if (value == showCursor_) return;
    showCursor_ = value;
    SettingsManager::store().setBoolean(PreferenceKey::showCursor, value);
    changed();
}

void GeneralTabModel::setLoopCount(LoopCount value) {
    if (value == loopCount_) return;
    loopCount_ = value;
    // Choices of this kind are stored as the integer from rawValue(), so changing those numbers
    // would change the meaning of preferences already saved.
    SettingsManager::store().setInteger(PreferenceKey::loopCount, rawValue(value));
    changed();
}

void GeneralTabModel::setDeduplicateFramesEnabled(bool value) {
    if (value == deduplicateFramesEnabled_) return;
    deduplicateFramesEnabled_ = value;
    SettingsManager::store().setBoolean(PreferenceKey::deduplicateFrames, value);
    changed();
}

void GeneralTabModel::setShowPreviewAfterCapture(bool value) {
    if (value == showPreviewAfterCapture_) return;
    showPreviewAfterCapture_ = value;
    SettingsManager::store().setBoolean(PreferenceKey::showPreviewAfterCapture, value);
    changed();
}

void GeneralTabModel::setMaxRecordingDuration(MaxRecordingDuration value) {
    if (value == maxRecordingDuration_) return;
    maxRecordingDuration_ = value;
    SettingsManager::store().setInteger(PreferenceKey::maxRecordingDuration, rawValue(value));
    changed();
}

void GeneralTabModel::setInactivityTimeout(InactivityTimeout value) {
    if (value == inactivityTimeout_) return;
    inactivityTimeout_ = value;
    SettingsManager::store().setInteger(PreferenceKey::inactivityTimeout, rawValue(value));
    changed();
}

void GeneralTabModel::setCountdownDelay(CountdownDelay value) {
    if (value == countdownDelay_) return;
    countdownDelay_ = value;
    SettingsManager::store().setInteger(PreferenceKey::countdownDelay, rawValue(value));
    changed();
}

void GeneralTabModel::setAutoStartAfterRegionSelection(bool value) {
    if (value == autoStartAfterRegionSelection_) return;
    autoStartAfterRegionSelection_ = value;
    SettingsManager::store().setBoolean(PreferenceKey::autoStartAfterRegionSelection, value);
    changed();
}

void GeneralTabModel::setOutputFormat(OutputFormat value) {
    if (value == outputFormat_) return;
    outputFormat_ = value;
    SettingsManager::setOutputFormat(value);
    changed();
}

// --- Preset-governed rows: compare with the stored value, store, mark custom.

void GeneralTabModel::setFrameRate(FrameRate value) {
    if (value == frameRate_) return;
    frameRate_ = value;
    // The first check compares with what is shown, this one with what is stored. They can differ
    // when the preference was changed elsewhere after the model was made; if the store already
    // holds the chosen value, only the field moves and the preset stays.
    if (SettingsManager::frameRate() != value) {
        SettingsManager::store().setInteger(PreferenceKey::frameRate, rawValue(value));
        // This may call onChanged through setSelectedPreset, before the call at the end. The field
        // and the store already hold the new value by then, so a view reads consistent state both
        // times.
        markCustomFromManualEdit();
    }
    changed();
}

void GeneralTabModel::setFrameDiffingEnabled(bool value) {
    if (value == frameDiffingEnabled_) return;
    frameDiffingEnabled_ = value;
    if (storedBoolean(PreferenceKey::frameDiffing) != value) {
        SettingsManager::store().setBoolean(PreferenceKey::frameDiffing, value);
        markCustomFromManualEdit();
    }
    changed();
}

// With 0 shown and stored, choosing 5000 stores 5000 and turns the preset to custom. Choosing 0
// again stores 0, but the preset stays custom: an edit never leads back to a named preset.
void GeneralTabModel::setMaxFileSizeKB(int64_t value) {
    if (value == maxFileSizeKB_) return;
    maxFileSizeKB_ = value;
    // An absent limit counts as 0, the same mapping the constructor and reloadPresetValues() use,
    // so No Limit compares equal whether the key is missing or holds 0.
    if (SettingsManager::maxFileSizeKB().value_or(0) != value) {
        // No Limit stores 0 rather than removing the key.
        SettingsManager::store().setInteger(PreferenceKey::maxFileSizeKB, value);
        markCustomFromManualEdit();
    }
    changed();
}

void GeneralTabModel::setWebpQuality(double value) {
    // An exact comparison is enough to drop repeats of one value; each different value, however
    // close, is stored.
    if (value == webpQuality_) return;
    webpQuality_ = value;
    if (SettingsManager::webpQuality() != value) {
        SettingsManager::store().setReal(PreferenceKey::webpQuality, value);
        markCustomFromManualEdit();
    }
    changed();
}

void GeneralTabModel::setWebpLossless(bool value) {
    if (value == webpLossless_) return;
    webpLossless_ = value;
    if (storedBoolean(PreferenceKey::webpLossless) != value) {
        SettingsManager::store().setBoolean(PreferenceKey::webpLossless, value);
        markCustomFromManualEdit();
    }
    changed();
}

// The order matters: with the selection first, setSelectedPreset would still find the old preset
// stored and call applyPreset in the middle of the edit. When custom is already selected, the
// second call returns without reporting.
void GeneralTabModel::markCustomFromManualEdit() {
    SettingsManager::setQualityPreset(QualityPreset::custom);
    setSelectedPreset(QualityPreset::custom);
}

std::string GeneralTabModel::webpQualityText(double quality) {
    // Doubles of magnitude 2^63 and beyond do not fit a 64-bit integer.
    if (!std::isfinite(quality) || std::fabs(quality) >= 9.2e18) return "0";
    // The range check comes first because converting a double that does not fit is undefined
    // behaviour. 75.9 gives "75" and -0.5 gives "0".
    return std::to_string(static_cast<long long>(std::trunc(quality)));
}

// --- Recording shortcut.

void GeneralTabModel::startRecordingHotkey() {
    // A conflict from an earlier attempt is dropped, so the recorder starts without its message.
    hotkeyConflict_ = false;
    isRecordingHotkey_ = true;
    changed();
}

// The shortcut fields and the store are untouched, so the previous combination is shown again.
void GeneralTabModel::cancelRecordingHotkey() {
    isRecordingHotkey_ = false;
    hotkeyConflict_ = false;
    changed();
}

void GeneralTabModel::recordHotkey(uint32_t keyCode, uint32_t modifiers) {
    // Recording ends whatever the outcome; after a conflict the user has to start it again.
    isRecordingHotkey_ = false;
    // The shown shortcut is not probed, since this application's own registration could make it
    // look taken. It is still stored again below.
    if (keyCode != hotkeyKeyCode_ || modifiers != hotkeyModifiers_) {
        // Registered and at once given back: free now means free for the shortcut in use.
        const auto probe = hotkeys_.registerHotkey(keyCode, modifiers, HotkeyBackend::Purpose::probe);
        if (!probe) {
            hotkeyConflict_ = true;
            changed();
            return;
        }
        // Released before setHotkey() below; otherwise the probe would still hold the combination
        // when a change handler tries to register it for real.
        hotkeys_.unregisterHotkey(*probe);
    }
    hotkeyConflict_ = false;
    // Stored first: the shell's change handler may answer with a failure notice at once, and that
    // conflict must stay shown.
    hotkeyKeyCode_ = keyCode;
    hotkeyModifiers_ = modifiers;
    SettingsManager::setHotkey(keyCode, modifiers);
    changed();
}

// The conflict is cleared before storing, as in recordHotkey, so a failure notice arriving during
// setHotkey() stays visible. Recording mode is not changed here.
void GeneralTabModel::resetHotkey() {
    hotkeyKeyCode_ = HotkeyManager::kDefaultKeyCode;
    hotkeyModifiers_ = HotkeyManager::kDefaultModifiers;
    hotkeyConflict_ = false;
    SettingsManager::setHotkey(HotkeyManager::kDefaultKeyCode, HotkeyManager::kDefaultModifiers);
    changed();
}

// One differing part is enough: the default key with other modifiers still offers Reset.
bool GeneralTabModel::isResetVisible() const {
    return hotkeyKeyCode_ != HotkeyManager::kDefaultKeyCode ||
           hotkeyModifiers_ != HotkeyManager::kDefaultModifiers;
}

// --- Default save location.

void GeneralTabModel::chooseSaveFolder(const std::filesystem::path& folder) {
    // There is no equality check here, so picking the same folder again stores and reports it
    // again.
    SettingsManager::setDefaultSaveLocation(folder);
    defaultSaveLocation_ = folder;
    changed();
}

void GeneralTabModel::clearSaveFolder() {
    // An empty optional stands for no chosen folder, both in the call and in the field.
    SettingsManager::setDefaultSaveLocation(std::nullopt);
    defaultSaveLocation_.reset();
    changed();
}

// --- Privacy.

void GeneralTabModel::setCrashReportingEnabled(bool value) {
    if (value == crashReportingEnabled_) return;
    crashReportingEnabled_ = value;
    // Both privacy switches are stored through their own SettingsManager setters rather than by
    // writing the key here.
    SettingsManager::setCrashReportingEnabled(value);
    changed();
}

void GeneralTabModel::setAnalyticsEnabled(bool value) {
    if (value == analyticsEnabled_) return;
    analyticsEnabled_ = value;
    SettingsManager::setAnalyticsEnabled(value);
    changed();
}

} // namespace movlark
