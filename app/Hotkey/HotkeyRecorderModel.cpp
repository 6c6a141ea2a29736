/*
 * Decides what each key press means while a shortcut is being recorded, with isRecording_ as the
 * single state that opens and closes a recording. A recording starts in startRecording or update
 * and ends in keyPress, focusLost or update. The shown shortcut changes only in update, so a
 * combination handed to onRecord does not appear until the owner pushes it back.
 */
#include "Hotkey/HotkeyRecorderModel.hpp"

#include "Shell/Localizer.hpp"
#include "Hotkey/HotkeyManager.hpp"
#include "Platform/X11KeyCodes.hpp"

namespace movlark {

namespace {

using X11KeyCodes::kX11Shift, X11KeyCodes::kX11Control, X11KeyCodes::kX11Mod1, X11KeyCodes::kX11Mod4;

// Command, shift, caps lock, option, control (left and right) and function: X reports a press
// of each of them, while a combination is a key pressed with them held.
bool isModifierKey(uint16_t virtualKeyCode) {
    // Both ends are included. Escape, 53 or 0x35, lies just below the range.
    return virtualKeyCode >= 0x36 && virtualKeyCode <= 0x3F;
}

} // namespace

uint32_t HotkeyRecorderModel::carbonModifiers(uint16_t x11State) {
    uint32_t mask = 0;
    if (x11State & kX11Mod4) mask |= HotkeyManager::kCommand;
    if (x11State & kX11Shift) mask |= HotkeyManager::kShift;
    if (x11State & kX11Mod1) mask |= HotkeyManager::kOption;
    if (x11State & kX11Control) mask |= HotkeyManager::kControl;
    return mask;
}

bool HotkeyRecorderModel::startRecording() {
    if (isRecording_) return false;
    isRecording_ = true;
    valueChanged();
    // Called after the flag is set, so the callback already sees isRecording() as true.
    if (onStartRecording) onStartRecording();
    return true;
}

HotkeyRecorderModel::KeyResult HotkeyRecorderModel::keyPress(std::optional<uint16_t> virtualKeyCode,
                                                             uint16_t x11State) {
    if (!isRecording_) return KeyResult::passedOn;
    // An empty optional never equals a value, so a key without a code falls through to the next
    // test.
    if (virtualKeyCode == kEscapeKeyCode) {
        stopRecording();
        if (onCancel) onCancel();
        return KeyResult::cancelled;
    }
    if (!virtualKeyCode || isModifierKey(*virtualKeyCode)) return KeyResult::ignored;
    const uint32_t modifiers = carbonModifiers(x11State);
    constexpr uint32_t required = HotkeyManager::kCommand | HotkeyManager::kOption | HotkeyManager::kControl;
    // Shift with Mod4 gives 512 + 256 = 768, which shares 256 with the required mask 6400 and is
    // recorded; Shift alone gives 512, shares nothing and is ignored.
    if (!(modifiers & required)) return KeyResult::ignored;
    // The recording ends before the callback runs, so a focus change caused by onRecord finds
    // nothing left to cancel.
    stopRecording();
    if (onRecord) onRecord(*virtualKeyCode, modifiers);
    return KeyResult::recorded;
}

void HotkeyRecorderModel::focusLost() {
    if (!isRecording_) return;
    stopRecording();
    if (onCancel) onCancel();
}

void HotkeyRecorderModel::update(uint32_t keyCode, uint32_t modifiers, bool isRecording) {
    const bool keyChanged = keyCode != keyCode_;
    keyCode_ = keyCode;
    // Each changed field is reported as soon as it is stored, so a listener called here reads the
    // new key with the old modifiers until the next call.
    if (keyChanged) valueChanged();
    const bool modifiersChanged = modifiers != modifiers_;
    modifiers_ = modifiers;
    if (modifiersChanged) valueChanged();
    const bool recordingChanged = isRecording != isRecording_;
    isRecording_ = isRecording;
    if (recordingChanged) valueChanged();
}

std::string HotkeyRecorderModel::displayText() const {
    if (isRecording_) return Localizer::text("settings.hotkey.typeShortcut", "Type shortcut…");
    return HotkeyManager::hotkeyName(keyCode_, modifiers_);
}

std::string HotkeyRecorderModel::accessibilityLabel() {
    return Localizer::text("hotkey.accessibility.label", "Recording shortcut");
}

std::string HotkeyRecorderModel::accessibilityValue() const {
    if (isRecording_)
        return Localizer::text("hotkey.accessibility.recording", "Listening for a new shortcut");
    return HotkeyManager::hotkeyName(keyCode_, modifiers_);
}

std::string HotkeyRecorderModel::accessibilityHelp() {
    return Localizer::text("hotkey.accessibility.help",
                           "Activate, then press a new keyboard shortcut. Press Escape to cancel.");
}

void HotkeyRecorderModel::stopRecording() {
    isRecording_ = false;
    valueChanged();
}

void HotkeyRecorderModel::valueChanged() {
    if (onValueChanged) onValueChanged();
}

} // namespace movlark
