/*
 * Turns hotkey registrations into key grabs on the X server and reports their presses through a
 * single handler. Two threads share one connection: the registering thread sends grabs and waits
 * for the answers, while the reader thread takes events off the queue, sorts them and calls the
 * handler. The grab and handle tables belong to the first thread and the release times to the
 * reader, so the handler is what the mutex guards. An eventfd lets the registering thread or the
 * destructor interrupt the reader's poll.
 */
#include "Platform/X11HotkeyBackend.hpp"

#include "Platform/X11KeyCodes.hpp"

#include <xcb/xcb_keysyms.h>

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cstdlib>

namespace movlark {

namespace {

// Bits of the caller's modifier mask, not X's own: Control is 4096 here but 4 in an X modifier
// state.
constexpr uint32_t kControl = 4096;
constexpr uint32_t kOption = 2048;
constexpr uint32_t kShift = 512;
constexpr uint32_t kCommand = 256;
constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
// The reader also looks at the queue this often, in case another thread's round trip read our
// events off the socket between two polls.
constexpr int kReaderPollMilliseconds = 250;

} // namespace

X11HotkeyBackend::X11HotkeyBackend(const char* displayName)
    : connection_(displayName), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Started last, when the members the reader uses are already constructed.
    reader_ = std::jthread([this](std::stop_token stop) { read(stop); });
}

X11HotkeyBackend::~X11HotkeyBackend() {
    // The stop comes before the wake so that the woken loop sees it at its next test. Joining
    // before the ungrabs means no handler call can still be running while the members are torn
    // down.
    reader_.request_stop();
    wakeReader();
    reader_.join();
    for (const auto& [key, grab] : grabs_)
        ungrabVariants(grab.keycode, grab.variants);
    xcb_flush(connection_.get());
}

// Bits other than the four are dropped, so masks differing only in those share one grab. Example:
// 4096 | 512 gives Control (4) | Shift (1) = 5.
uint16_t X11HotkeyBackend::x11Modifiers(uint32_t modifiers) {
    uint16_t state = 0;
    if (modifiers & kControl) state |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kOption) state |= XCB_MOD_MASK_1;
    if (modifiers & kShift) state |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kCommand) state |= XCB_MOD_MASK_4;
    return state;
}

X11HotkeyBackend::KeyEventKind X11HotkeyBackend::classify(const xcb_generic_event_t& event) {
    // The top bit marks SendEvent, so it is masked off to compare the type: 0x82 has type 2, a key
    // press, and counts as forged.
    const uint8_t type = event.response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return KeyEventKind::other;
    if (event.response_type & 0x80) return KeyEventKind::forged;
    return type == XCB_KEY_PRESS ? KeyEventKind::press : KeyEventKind::release;
}

std::optional<HotkeyBackend::Handle> X11HotkeyBackend::registerHotkey(uint32_t keyCode, uint32_t modifiers,
                                                                      Purpose) {
    // The cast below would otherwise wrap a larger code onto a different key, such as 0x10024 onto
    // 0x24.
    if (keyCode > 0xffff) return std::nullopt;
    const std::optional<uint8_t> keycode = X11KeyCodes::x11Keycode(static_cast<uint16_t>(keyCode));
    if (!keycode) return std::nullopt;
    const GrabKey key{*keycode, x11Modifiers(modifiers)};
    auto held = grabs_.find(key);
    if (held == grabs_.end()) {
        std::optional<std::vector<uint16_t>> variants = grabVariants(key.first, key.second);
        // The round trips may have read events off the socket that the reader must now handle.
        wakeReader();
        if (!variants) return std::nullopt;
        held = grabs_.emplace(key, Grab{key.first, key.second, std::move(*variants), 0}).first;
    }
    // A new grab starts at 0 users, so this one line counts both first and repeated registrations.
    ++held->second.users;
    const Handle handle = nextHandle_++;
    handles_.emplace(handle, key);
    return handle;
}

void X11HotkeyBackend::unregisterHotkey(Handle handle) {
    const auto found = handles_.find(handle);
    if (found == handles_.end()) return;
    const auto grab = grabs_.find(found->second);
    handles_.erase(found);
    // The server keeps the grab until its last handle goes; an unknown handle has already returned
    // above.
    if (grab == grabs_.end() || --grab->second.users > 0) return;
    ungrabVariants(grab->second.keycode, grab->second.variants);
    grabs_.erase(grab);
    // The ungrab has reached the server when this returns: a probe's caller may hand the
    // combination to another client right after.
    connection_.sync();
    wakeReader();
}

// An empty function turns delivery off; presses are then read and dropped.
void X11HotkeyBackend::setPressHandler(std::function<void()> handler) {
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

// Returns 0 when a lookup fails or NumLock sits on no modifier; grabVariants then ends up with two
// variants instead of four.
uint16_t X11HotkeyBackend::numLockModifier() const {
    xcb_connection_t* c = connection_.get();
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(c),
                                                                                &xcb_key_symbols_free);
    if (!symbols) return 0;
    XcbReply<xcb_keycode_t> numLockKeys(xcb_key_symbols_get_keycode(symbols.get(), kNumLockKeysym));
    if (!numLockKeys) return 0;
    auto map = fetchReply(c, xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(c));
    if (!map) return 0;
    const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // The map holds eight rows of perModifier keycodes, and the row number is the
            // modifier's bit. With 4 per row, a match at index 16 is row 4, so the result is 1 <<
            // 4 = 16 (Mod2).
            const xcb_keycode_t keycode = keys[modifier * perModifier + i];
            if (keycode == XCB_NO_SYMBOL) continue;
            for (const xcb_keycode_t* k = numLockKeys.get(); *k != XCB_NO_SYMBOL; ++k)
                if (*k == keycode) return static_cast<uint16_t>(1u << modifier);
        }
    }
    return 0;
}

std::optional<std::vector<uint16_t>> X11HotkeyBackend::grabVariants(uint8_t keycode, uint16_t modifiers) {
    xcb_connection_t* c = connection_.get();
    const uint16_t numLock = numLockModifier();
    std::vector<uint16_t> variants;
    for (uint16_t extra :
         {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), numLock, uint16_t(XCB_MOD_MASK_LOCK | numLock)}) {
        const uint16_t variant = modifiers | extra;
        // Duplicates arise when numLock is 0 or already in the modifiers. Control (4) with NumLock
        // on 16 gives 4, 6, 20 and 22; with numLock 0 it gives just 4 and 6.
        if (std::find(variants.begin(), variants.end(), variant) == variants.end())
            variants.push_back(variant);
    }
    // All requests go out before the first check, so the answers do not cost a round trip each.
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t variant : variants)
        cookies.push_back(xcb_grab_key_checked(c, 1, connection_.root(), variant, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::vector<uint16_t> granted;
    bool refused = false;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookies[i]));
        // BadAccess: another client holds this variant. Any other error (a bad keycode) refuses
        // the combination as well.
        if (error)
            refused = true;
        else
            granted.push_back(variants[i]);
    }
    if (refused) {
        ungrabVariants(keycode, granted);
        connection_.sync();
        return std::nullopt;
    }
    return variants;
}

void X11HotkeyBackend::ungrabVariants(uint8_t keycode, const std::vector<uint16_t>& variants) {
    for (uint16_t variant : variants)
        xcb_ungrab_key(connection_.get(), keycode, connection_.root(), variant);
    xcb_flush(connection_.get());
}

void X11HotkeyBackend::wakeReader() {
    const uint64_t one = 1;
    // The result can be ignored: a counter too full to add to is already readable and wakes the
    // poll anyway.
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

void X11HotkeyBackend::read(std::stop_token stop) {
    xcb_connection_t* c = connection_.get();
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (!stop.stop_requested()) {
        // Empties the queue before polling, because events xcb has already read no longer make the
        // socket readable.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            XcbReply<xcb_generic_event_t> event(raw);
            handle(*event);
        }
        // A broken connection ends the thread; polling its socket further could spin without ever
        // yielding an event.
        if (xcb_connection_has_error(c)) return;
        ::poll(fds, 2, kReaderPollMilliseconds);
        if (fds[1].revents & POLLIN) {
            uint64_t drained = 0;
            // One read resets the counter to zero, however many wakes have piled up.
            [[maybe_unused]] const auto got = ::read(wake_.get(), &drained, sizeof drained);
        }
    }
}

void X11HotkeyBackend::handle(const xcb_generic_event_t& event) {
    const KeyEventKind kind = classify(event);
    if (kind != KeyEventKind::press && kind != KeyEventKind::release) return;
    const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
    if (kind == KeyEventKind::release) {
        lastReleaseTime_[key.detail] = key.time;
        return;
    }
    // X repeats a held key as a release and a press with the same timestamp.
    const auto released = lastReleaseTime_.find(key.detail);
    // After a release at time 5000, a press at 5000 is a repeat and a press at 5080 is new. A key
    // with no recorded release passes.
    if (released != lastReleaseTime_.end() && released->second == key.time) return;
    // The connection has no windows: a key event reaches it only through one of its grabs.
    std::function<void()> handler;
    {
        // Copied under the lock but called outside it, so the handler can call setPressHandler
        // without deadlocking. It runs on the reader thread, and further events wait until it
        // returns.
        std::lock_guard lock(handlerMutex_);
        handler = handler_;
    }
    if (handler) handler();
}

} // namespace movlark
