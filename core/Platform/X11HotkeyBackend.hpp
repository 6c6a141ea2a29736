#pragma once

#include "Platform/HotkeyBackend.hpp"
#include "Foundation/UniqueFd.hpp"
#include "Platform/X11Connection.hpp"

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace movlark {

// Global shortcuts as passive key grabs on the root window, on a connection of its own whose
// events a reader thread handles (so a press arrives while the GUI thread is busy, and Qt's
// connection never sees them).
//
// A key code maps to the X keycode at the same physical position (X11KeyCodes::x11Keycode); the
// modifiers to Control, Mod1 (option), Shift and Mod4 (command). X matches a grab's modifiers
// exactly, so each combination is grabbed four times: with and without Lock and with and without
// the modifier that NumLock sits on (read from the server's modifier map at each registration).
// When any of the four is refused (another client holds it: BadAccess) the combination counts as
// taken and the variants already grabbed are released.
//
// X lets a client grab again what it already holds and drops the grab at the first ungrab; a
// second registration of a held combination therefore only counts (HotkeyBackend's contract).
//
// Presses that X delivers through a grab reach the handler; key repeat (X repeats a held key as
// release/press pairs with one timestamp) and events another client forged with SendEvent do not.
// X hands keys to an active keyboard grab before passive ones: while a window of this program
// grabs the keyboard, it must pass the shortcut on itself (HotkeyManager::matches).
class X11HotkeyBackend : public HotkeyBackend {
public:
    // Opens its own connection ($DISPLAY unless named) and starts the reader. Throws X11Error when
    // the display cannot be opened.
    explicit X11HotkeyBackend(const char* displayName = nullptr);
    // Releases every grab and joins the reader.
    ~X11HotkeyBackend() override;
    X11HotkeyBackend(const X11HotkeyBackend&) = delete;
    X11HotkeyBackend& operator=(const X11HotkeyBackend&) = delete;

    std::optional<Handle> registerHotkey(uint32_t keyCode, uint32_t modifiers, Purpose purpose) override;
    void unregisterHotkey(Handle handle) override;
    void setPressHandler(std::function<void()> handler) override;

    // The X modifier bits (Control, Mod1, Shift, Mod4) of a modifier mask.
    static uint16_t x11Modifiers(uint32_t modifiers);

    // What an event read from the connection is to a grab holder. A press or release that X
    // delivered; `forged` for a key event with the SendEvent bit (another client made it up);
    // `other` for everything else.
    enum class KeyEventKind { press, release, forged, other };
    static KeyEventKind classify(const xcb_generic_event_t& event);

private:
    // One grabbed combination (all its Lock/NumLock variants) and how many registrations share it.
    struct Grab {
        uint8_t keycode;
        uint16_t modifiers;
        std::vector<uint16_t> variants;
        int users = 0;
    };
    using GrabKey = std::pair<uint8_t, uint16_t>;

    uint16_t numLockModifier() const;
    std::optional<std::vector<uint16_t>> grabVariants(uint8_t keycode, uint16_t modifiers);
    void ungrabVariants(uint8_t keycode, const std::vector<uint16_t>& variants);
    void wakeReader();
    void read(std::stop_token stop);
    void handle(const xcb_generic_event_t& event);

    X11Connection connection_;
    UniqueFd wake_;
    // The registration thread's.
    std::map<GrabKey, Grab> grabs_;
    std::map<Handle, GrabKey> handles_;
    Handle nextHandle_ = 1;
    std::mutex handlerMutex_;
    std::function<void()> handler_;
    // The reader's: the time of each key's last release, to tell key repeat from a new press.
    std::map<uint8_t, uint32_t> lastReleaseTime_;
    std::jthread reader_;
};

} // namespace movlark
