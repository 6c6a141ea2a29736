/*
 * Keeps one global shortcut registered with a backend and turns its presses into a callback on the
 * main executor. The backend's press handler captures nothing; it finds the current manager
 * through a mutex-guarded global pointer that the newest instance takes over. A handle and the key
 * pair stored with it describe the live registration, and the pair counts only while the handle is
 * set. Changing the shortcut first probes the new combination, so one that is taken costs nothing.
 */
#include "Hotkey/HotkeyManager.hpp"

#include "Platform/Log.hpp"
#include "Platform/X11KeyCodes.hpp"

#include <array>
#include <mutex>
#include <string_view>

namespace movlark {

namespace {

std::mutex gSharedMutex;
HotkeyManager* gSharedManager = nullptr;

// Tried in this order when the default shortcut is taken at creation.
constexpr std::array<std::pair<uint32_t, uint32_t>, 2> kFallbacks = {{{26, 768}, {5, 6400}}};

// X modifier bits: Shift 1, Control 4, Mod1 8, Mod4 64.
using X11KeyCodes::kX11Shift, X11KeyCodes::kX11Control, X11KeyCodes::kX11Mod1, X11KeyCodes::kX11Mod4;

// Translates the manager's modifier bits to X's. Shift with Command gives 1 | 64 = 65; bits other
// than these four are dropped.
uint16_t x11State(uint32_t modifiers) {
    uint16_t state = 0;
    if (modifiers & HotkeyManager::kControl) state |= kX11Control;
    if (modifiers & HotkeyManager::kOption) state |= kX11Mod1;
    if (modifiers & HotkeyManager::kShift) state |= kX11Shift;
    if (modifiers & HotkeyManager::kCommand) state |= kX11Mod4;
    return state;
}

// Names of key codes 0 to 126 on the US ANSI keyboard; empty for keys without one.
constexpr std::array<std::string_view, 127> kKeyNames = [] {
    // Starts with every name empty, so a code not filled in below counts as having no name.
    std::array<std::string_view, 127> names{};
    constexpr std::string_view first[] = {
        "A", "S", "D", "F",  "H", "G", "Z", "X", "C", "V",   "",       "B", "Q",
        "W", "E", "R", "Y",  "T", "1", "2", "3", "4", "6",   "5",      "=", "9",
        "7", "-", "8", "0",  "]", "O", "U", "[", "I", "P",   "Return", "L", "J",
        "'", "K", ";", "\\", ",", "/", "N", "M", ".", "Tab", "Space",  "`", "Backspace"};
    // The position in the list is the key code: entry 26 is "7" and entry 36 is "Return". The
    // empty entry 10 holds its place; without it every later name would move down by one.
    for (std::size_t i = 0; i < std::size(first); ++i)
        names[i] = first[i];
    names[96] = "F5";
    names[97] = "F6";
    names[98] = "F7";
    names[99] = "F3";
    names[100] = "F8";
    names[101] = "F9";
    names[103] = "F11";
    names[109] = "F10";
    names[111] = "F12";
    names[117] = "Delete";
    names[118] = "F4";
    names[120] = "F2";
    names[122] = "F1";
    names[123] = "Left";
    names[124] = "Right";
    names[125] = "Down";
    names[126] = "Up";
    return names;
}();

} // namespace

HotkeyManager::HotkeyManager(HotkeyBackend& backend, MainExecutor& mainExecutor, uint32_t keyCode,
                             uint32_t modifiers, std::function<void()> callback)
    : backend_(backend), mainExecutor_(mainExecutor), callback_(std::move(callback)) {
    {
        std::lock_guard lock(gSharedMutex);
        gSharedManager = this;
    }
    // Installed before the first registration, so a press that arrives right after it already has
    // a handler. Holding the mutex across trigger() keeps the destructor from finishing between
    // the check and the call.
    backend_.setPressHandler([] {
        std::lock_guard lock(gSharedMutex);
        // Not handled when no instance exists.
        if (gSharedManager) gSharedManager->trigger();
    });
    registerHotkey({keyCode, modifiers});
}

HotkeyManager::~HotkeyManager() {
    // Released before the mutex is taken, so the backend is not called with it held.
    if (hotkeyRef_) backend_.unregisterHotkey(*hotkeyRef_);
    std::lock_guard lock(gSharedMutex);
    // A newer manager may have taken the pointer over; destroying the older one must not clear it.
    if (gSharedManager == this) gSharedManager = nullptr;
}

HotkeyManager* HotkeyManager::shared() {
    std::lock_guard lock(gSharedMutex);
    return gSharedManager;
}

// The callback is copied into the task, which uses nothing else of the manager, so a press already
// posted can still run after the manager is gone.
void HotkeyManager::trigger() {
    mainExecutor_.post([callback = callback_] {
        if (callback) callback();
    });
}

// Makes a live registration and records it. On failure the handle and pair stay unchanged, so the
// caller may simply try the next combination.
bool HotkeyManager::attempt(uint32_t keyCode, uint32_t modifiers) {
    const auto handle = backend_.registerHotkey(keyCode, modifiers, HotkeyBackend::Purpose::live);
    if (!handle) return false;
    hotkeyRef_ = handle;
    registered_ = {keyCode, modifiers};
    log::info("Movlark: Registered hotkey " + hotkeyName(keyCode, modifiers));
    return true;
}

void HotkeyManager::registerHotkey(std::pair<uint32_t, uint32_t> preferred) {
    if (attempt(preferred.first, preferred.second)) return;
    // Only the default gives way to a substitute. Any other combination that fails is logged and
    // leaves the manager without a shortcut until reconfigure() succeeds.
    if (preferred == std::pair{kDefaultKeyCode, kDefaultModifiers}) {
        for (const auto& [keyCode, modifiers] : kFallbacks)
            if (attempt(keyCode, modifiers)) return;
    }
    log::warning("Movlark: Failed to register hotkey " + hotkeyName(preferred.first, preferred.second));
}

// Returns true when the requested shortcut is the live one afterwards. A failed probe returns
// before the current registration is touched.
bool HotkeyManager::reconfigure(uint32_t keyCode, uint32_t modifiers) {
    // A second grab of our own combination succeeds and its release drops the live one: the
    // shortcut in use needs no probe and no new registration.
    if (hotkeyRef_ && registered_ == std::pair{keyCode, modifiers}) return true;
    const auto probe = backend_.registerHotkey(keyCode, modifiers, HotkeyBackend::Purpose::probe);
    if (!probe) {
        log::warning("Movlark: Hotkey " + hotkeyName(keyCode, modifiers) +
                     " unavailable — keeping current hotkey");
        return false;
    }
    // The probe only answers whether the combination is free; it is released before the same
    // combination is registered live.
    backend_.unregisterHotkey(*probe);
    if (hotkeyRef_) {
        backend_.unregisterHotkey(*hotkeyRef_);
        // Forgetting the released handle keeps the destructor from releasing it again, and makes
        // registeredShortcut() report none should the attempt below fail.
        hotkeyRef_.reset();
    }
    if (attempt(keyCode, modifiers)) return true;
    log::warning("Movlark: Failed to register hotkey " + hotkeyName(keyCode, modifiers));
    return false;
}

std::optional<std::pair<uint32_t, uint32_t>> HotkeyManager::registeredShortcut() const {
    // The stored pair keeps its old values after a release, so the handle decides whether it means
    // anything.
    if (!hotkeyRef_) return std::nullopt;
    return registered_;
}

bool HotkeyManager::matches(uint8_t x11Keycode, uint16_t x11StateBits) const {
    // Codes above 16 bits are refused before the cast below, which would otherwise turn 65562 into
    // 26 and match the wrong key.
    if (!hotkeyRef_ || registered_.first > 0xffff) return false;
    const auto keycode = X11KeyCodes::x11Keycode(static_cast<uint16_t>(registered_.first));
    // Other state bits, such as Caps Lock (2), are masked away. For Shift+Control the expected
    // state is 5; with Caps Lock on the event carries 7, and 7 & 77 is 5 again.
    constexpr uint16_t relevant = kX11Shift | kX11Control | kX11Mod1 | kX11Mod4;
    return keycode && *keycode == x11Keycode && (x11StateBits & relevant) == x11State(registered_.second);
}

std::string HotkeyManager::keyDisplayName(uint32_t keyCode) {
    // Codes from 127 up and gaps in the table, such as 10 or 102, both give "?".
    if (keyCode >= kKeyNames.size() || kKeyNames[keyCode].empty()) return "?";
    return std::string(kKeyNames[keyCode]);
}

std::string HotkeyManager::hotkeyName(uint32_t keyCode, uint32_t modifiers) {
    // Written as Linux desktops write shortcuts: the modifiers' names in the order GTK uses,
    // joined by "+", the Command bit as the Super key it is bound to.
    std::string name;
    if (modifiers & kShift) name += "Shift+";
    if (modifiers & kControl) name += "Ctrl+";
    if (modifiers & kOption) name += "Alt+";
    if (modifiers & kCommand) name += "Super+";
    // Shift and Command with key code 26 read "Shift+Super+7"; without modifiers the key's name
    // stands alone.
    return name + keyDisplayName(keyCode);
}

} // namespace movlark
