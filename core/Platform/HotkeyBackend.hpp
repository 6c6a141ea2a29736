#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace movlark {

// The desktop's global keyboard shortcuts: a key combination registered here reaches this
// program whichever application has the keyboard. Combinations are the system's own form: a
// virtual key code (US ANSI positions) and a modifier mask (control 4096, option 2048, shift 512,
// command 256; other bits are ignored).
//
// A combination this backend already holds may be registered again (the probe of the shortcut in
// use): that succeeds without asking the desktop, and unregistering one of the two leaves the
// other in place. Registration and unregistration are synchronous and are made on one thread (the
// main thread); the press handler runs on the backend's own thread.
class HotkeyBackend {
public:
    // What one successful registration returns; give it back to unregisterHotkey().
    using Handle = uint64_t;

    // Which registration: the shortcut in use, or a momentary availability probe. Only informative
    // (logs, fakes): both kinds trigger the press handler alike.
    enum class Purpose { live, probe };

    virtual ~HotkeyBackend() = default;

    // Takes the combination for this program. None when another program holds it, the key has no
    // counterpart on this keyboard, or the desktop refuses for any other reason.
    virtual std::optional<Handle> registerHotkey(uint32_t keyCode, uint32_t modifiers, Purpose purpose) = 0;
    // Gives a registration back. Unknown or already returned handles are ignored.
    virtual void unregisterHotkey(Handle handle) = 0;

    // Called once for every real press of any registered combination (not for key repeat, and
    // never for events another program forged), on the backend's thread; must return quickly. Set
    // it before registering; null stops deliveries.
    virtual void setPressHandler(std::function<void()> handler) = 0;
};

} // namespace movlark
