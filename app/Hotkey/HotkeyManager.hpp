#pragma once

#include "Concurrency/MainExecutor.hpp"
#include "Platform/HotkeyBackend.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace movlark {

// The one global shortcut that starts and stops a recording from any application, and the names
// of shortcuts for display. A shortcut is a virtual key code and a modifier mask (control 4096,
// option 2048, shift 512, command 256); the default is 22 with 768, shown "Shift+Super+6".
//
// Registration, change and destruction happen on the main thread. A press reaches the backend's
// thread, which only posts the callback to the main executor: the callback always runs later, on
// the main thread, never inside the backend's handler.
class HotkeyManager {
public:
    static constexpr uint32_t kDefaultKeyCode = 22;
    static constexpr uint32_t kDefaultModifiers = 768;

    static constexpr uint32_t kControl = 4096;
    static constexpr uint32_t kOption = 2048;
    static constexpr uint32_t kShift = 512;
    static constexpr uint32_t kCommand = 256;

    // Installs the press handler and registers the preferred shortcut, falling back to Shift+Super+7
    // and then Ctrl+Alt+Super+G when the preferred one is the default and taken. Becomes shared(). `backend`
    // and `mainExecutor` must outlive the instance.
    HotkeyManager(HotkeyBackend& backend, MainExecutor& mainExecutor, uint32_t keyCode, uint32_t modifiers,
                  std::function<void()> callback);
    // Unregisters the shortcut. The backend's handler stays; shared() is cleared only when it is
    // this instance (no dangling pointer), and later presses are not handled.
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // The most recently created instance, or null.
    static HotkeyManager* shared();

    // Replaces the registered shortcut when the new one is free; true on success. The shortcut
    // already registered is kept as it is (true, nothing probed: a probe of our own grab would
    // release it).
    bool reconfigure(uint32_t keyCode, uint32_t modifiers);
    // Registration with fallbacks, as at creation.
    void registerHotkey(std::pair<uint32_t, uint32_t> preferred);
    // One registration of the shortcut in use; logs "Movlark: Registered hotkey …" on success.
    bool attempt(uint32_t keyCode, uint32_t modifiers);

    // The registered shortcut, none while nothing is registered.
    std::optional<std::pair<uint32_t, uint32_t>> registeredShortcut() const;

    // Whether an X key press (keycode and modifier state) is the registered shortcut, Lock and
    // NumLock aside. Our windows that grab the keyboard receive every key before the desktop's
    // shortcuts do; they ask this and call trigger() so the shortcut keeps working. They must
    // leave out presses another program forged.
    bool matches(uint8_t x11Keycode, uint16_t x11State) const;
    // Schedules the callback on the main executor, as a press of the shortcut does.
    void trigger();

    // The key's name ("A", "Return", "F5"; "?" for keys without one).
    static std::string keyDisplayName(uint32_t keyCode);
    // The modifiers present, in the order Shift Ctrl Alt Super, each followed by "+", then the
    // key's name ("Shift+Super+6").
    static std::string hotkeyName(uint32_t keyCode, uint32_t modifiers);

private:
    HotkeyBackend& backend_;
    MainExecutor& mainExecutor_;
    std::function<void()> callback_;
    std::optional<HotkeyBackend::Handle> hotkeyRef_;
    std::pair<uint32_t, uint32_t> registered_{0, 0};
};

} // namespace movlark
