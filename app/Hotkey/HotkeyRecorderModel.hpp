#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace movlark {

// The shortcut recorder field without its drawing: the shortcut it shows, whether it waits for a
// key combination, and what each key press means. It only reports (onRecord, onCancel): its owner
// decides whether a combination becomes the shortcut and pushes the result back with update().
// Main thread; the callbacks are called synchronously from the call that caused them.
class HotkeyRecorderModel {
public:
    enum class KeyResult {
        passedOn,  // not recording: the key belongs to someone else
        ignored,   // recording goes on; the key goes nowhere
        recorded,  // onRecord was called
        cancelled, // onCancel was called
    };

    static constexpr uint16_t kEscapeKeyCode = 53;

    uint32_t keyCode() const { return keyCode_; }
    uint32_t modifiers() const { return modifiers_; }
    bool isRecording() const { return isRecording_; }

    // Starts waiting for a combination (a click or an accessibility press). False, and nothing
    // else, when it already waits.
    bool startRecording();
    // A key press: the key's virtual code (none for keys without one) and the X modifier state of
    // the event. While recording, Escape cancels (whatever modifiers), a key with control, option or
    // command records it with its modifier mask, and anything else (a key alone or with shift only,
    // a modifier key on its own) is ignored.
    KeyResult keyPress(std::optional<uint16_t> virtualKeyCode, uint16_t x11State);
    // Keyboard focus went elsewhere (another control, the window closed): cancels a recording.
    void focusLost();
    // The owner's state. Calls onValueChanged for each of key code, modifiers and the recording
    // flag that changed; calls none of onStartRecording, onRecord, onCancel.
    void update(uint32_t keyCode, uint32_t modifiers, bool isRecording);

    // "Type shortcut…" while recording, else the shortcut's name.
    std::string displayText() const;
    // What assistive technologies read: the label, the value and the help text.
    static std::string accessibilityLabel();
    std::string accessibilityValue() const;
    static std::string accessibilityHelp();

    // The modifier mask of an X modifier state: Control 4096, Mod1 2048, Shift 512, Mod4 256;
    // Lock, NumLock and every other bit dropped.
    static uint32_t carbonModifiers(uint16_t x11State);

    std::function<void()> onStartRecording;
    std::function<void(uint32_t keyCode, uint32_t modifiers)> onRecord;
    std::function<void()> onCancel;
    // The accessible value changed (for the assistive-technology notification).
    std::function<void()> onValueChanged;

private:
    void stopRecording();
    void valueChanged();

    uint32_t keyCode_ = 22;
    uint32_t modifiers_ = 768;
    bool isRecording_ = false;
};

} // namespace movlark
