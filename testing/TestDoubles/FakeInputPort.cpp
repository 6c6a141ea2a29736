/*
 * Plays an X server and its window manager in memory: input calls become events stamped by the
 * given clock, and focus is worked out from that clock when someone asks. An activation request
 * only stores a target window and a due time; the first look at the active window from then on
 * carries it out and sets when the server's focus follows. Server focus is thus tracked apart from
 * the active window and can be overridden until the next activation. One non-recursive mutex
 * guards this state, so events are recorded and test hooks called while it is free.
 */
#include "TestDoubles/FakeInputPort.hpp"

#include <algorithm>

namespace movlark {

FakeInputPort::FakeInputPort(std::shared_ptr<InputClock> clock) : clock_(std::move(clock)) {}

X11InputPort::KeyboardMapping FakeInputPort::mappingWithSpares(const std::vector<uint8_t>& spare) {
    KeyboardMapping mapping{8, 4, {}};
    for (int keycode = 8; keycode <= 255; ++keycode) {
        const bool isSpare = std::find(spare.begin(), spare.end(), keycode) != spare.end();
        // Keysym 0 marks a spare; another keycode gets a symbol of its own on its first two
        // levels, so 9 yields {0xfe09, 0xfe09, 0, 0}.
        const uint32_t keysym = isSpare ? 0 : 0xfe00u + static_cast<uint32_t>(keycode);
        mapping.keysyms.insert(mapping.keysyms.end(), {keysym, keysym, 0, 0});
    }
    return mapping;
}

void FakeInputPort::record(Event event) {
    event.at = clock_->now();
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    // The event is already stored and the mutex free, so the hook may call back into the port
    // without deadlocking.
    if (afterEvent) afterEvent(event);
}

void FakeInputPort::takeFocus(std::optional<uint32_t> window) {
    std::lock_guard lock(mutex_);
    // Left in place, a pending activation would come due later and take the focus back.
    pendingActivation_.reset();
    active_ = window;
    focusAt_ = clock_->now();
    serverFocusElsewhere_.reset();
}

void FakeInputPort::takeServerFocus(std::optional<uint32_t> window) {
    std::lock_guard lock(mutex_);
    // The outer optional says an override is in force, the inner one whom it names: an empty
    // `window` means nobody has the focus, not that the override ends.
    serverFocusElsewhere_ = window;
}

std::optional<uint32_t> FakeInputPort::serverFocus() {
    // Asked before locking, as activeWindow() takes the same mutex, and before the override is
    // read, as an activation now due clears it.
    const std::optional<uint32_t> active = activeWindow();
    const InputClock::TimePoint now = clock_->now();
    std::lock_guard lock(mutex_);
    if (serverFocusElsewhere_) return *serverFocusElsewhere_;
    return focusAt_ && now >= *focusAt_ ? active : std::nullopt;
}

std::vector<uint32_t> FakeInputPort::keysymsOf(uint8_t keycode) const {
    const std::size_t index =
        static_cast<std::size_t>(keycode - mapping.firstKeycode) * mapping.keysymsPerKeycode;
    // The keycode test is needed beside the size test: with first keycode 8 and 4 keysyms each,
    // keycode 7 wraps to an index of -4, and adding 4 gives 0, which would pass. The caller holds
    // mutex_.
    if (keycode < mapping.firstKeycode || index + mapping.keysymsPerKeycode > mapping.keysyms.size())
        return {};
    return {mapping.keysyms.begin() + static_cast<std::ptrdiff_t>(index),
            mapping.keysyms.begin() + static_cast<std::ptrdiff_t>(index + mapping.keysymsPerKeycode)};
}

std::vector<FakeInputPort::Event> FakeInputPort::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<FakeInputPort::Event> FakeInputPort::events(std::initializer_list<Event::Kind> kinds) const {
    std::vector<Event> matching;
    for (const Event& event : events())
        if (std::find(kinds.begin(), kinds.end(), event.kind) != kinds.end()) matching.push_back(event);
    return matching;
}

int FakeInputPort::keyboardStateReads() const {
    std::lock_guard lock(mutex_);
    return keyboardStateReads_;
}

X11InputPort::KeyboardMapping FakeInputPort::currentMapping() const {
    std::lock_guard lock(mutex_);
    return mapping;
}

bool FakeInputPort::available() {
    return isAvailable;
}

void FakeInputPort::fakeKey(uint8_t keycode, bool press) {
    std::vector<uint32_t> keysyms;
    {
        std::lock_guard lock(mutex_);
        keysyms = keysymsOf(keycode);
    }
    record({press ? Event::Kind::keyPress : Event::Kind::keyRelease, keycode, 0, 0, keysyms, {}});
}

void FakeInputPort::fakeButton(uint8_t button, bool press) {
    record({press ? Event::Kind::buttonPress : Event::Kind::buttonRelease, button, 0, 0, {}, {}});
}

void FakeInputPort::fakeMotion(int16_t x, int16_t y) {
    {
        std::lock_guard lock(mutex_);
        pointer = std::pair<int, int>{x, y};
    }
    record({Event::Kind::motion, 0, x, y, {}, {}});
}

X11InputPort::KeyboardMapping FakeInputPort::keyboardMapping() {
    return currentMapping();
}

void FakeInputPort::changeKeyboardMapping(uint8_t keycode, const std::vector<uint32_t>& keysyms) {
    {
        std::lock_guard lock(mutex_);
        // A list of the wrong length or a keycode outside the table changes nothing and records no
        // event.
        if (keysyms.size() != mapping.keysymsPerKeycode || keycode < mapping.firstKeycode) return;
        const std::size_t index =
            static_cast<std::size_t>(keycode - mapping.firstKeycode) * mapping.keysymsPerKeycode;
        if (index + keysyms.size() > mapping.keysyms.size()) return;
        std::copy(keysyms.begin(), keysyms.end(),
                  mapping.keysyms.begin() + static_cast<std::ptrdiff_t>(index));
    }
    record({Event::Kind::mappingChange, keycode, 0, 0, keysyms, {}});
}

X11InputPort::KeyboardState FakeInputPort::keyboardState() {
    {
        std::lock_guard lock(mutex_);
        ++keyboardStateReads_;
    }
    return keyboardStateAt ? keyboardStateAt(clock_->now()) : KeyboardState{};
}

std::optional<std::pair<int, int>> FakeInputPort::pointerPosition() {
    std::lock_guard lock(mutex_);
    return pointer;
}

std::optional<uint32_t> FakeInputPort::activateProcess(int32_t pid) {
    // Recorded before the lookup, so a request for a process without a window shows too. The
    // afterEvent hook runs before the activation is pending, so a takeFocus() made there does not
    // cancel it.
    record({Event::Kind::activation, pid, 0, 0, {}, {}});
    std::lock_guard lock(mutex_);
    auto found = processWindows.find(pid);
    if (found == processWindows.end()) return std::nullopt;
    if (activationDelay) pendingActivation_ = {found->second, clock_->now() + *activationDelay};
    return found->second;
}

void FakeInputPort::activateWindow(uint32_t window) {
    record({Event::Kind::windowActivation, static_cast<int>(window), 0, 0, {}, {}});
    std::lock_guard lock(mutex_);
    if (activationDelay) pendingActivation_ = {window, clock_->now() + *activationDelay};
}

std::optional<uint32_t> FakeInputPort::activeWindow() {
    const InputClock::TimePoint now = clock_->now();
    std::lock_guard lock(mutex_);
    if (pendingActivation_ && now >= pendingActivation_->second) {
        active_ = pendingActivation_->first;
        focusAt_.reset();
        // Counted from the due time, not from this call: due at 50 ms with a focus delay of 20 ms,
        // the focus arrives at 70 ms even if first asked about at 200 ms.
        if (focusDelay) focusAt_ = pendingActivation_->second + *focusDelay;
        serverFocusElsewhere_.reset();
        pendingActivation_.reset();
    }
    return active_;
}

bool FakeInputPort::holdsKeyboardFocus(uint32_t window) {
    // The answer is fixed before the hook runs, so focus moved by the hook shows only in the next
    // check.
    const bool holds = serverFocus() == window;
    if (const std::function<void()> hook = afterFocusCheck) hook(); // it may unset itself
    return holds;
}

bool FakeInputPort::pressKeysIn(uint32_t window, bool focusRequired, const std::vector<uint8_t>& keycodes) {
    // Uses serverFocus() rather than holdsKeyboardFocus(), which keeps afterFocusCheck from
    // running before the keys. The check is made once: an afterEvent hook that moves the focus
    // does not stop the remaining presses.
    if (activeWindow() != window || (focusRequired && serverFocus() != window)) return false;
    for (uint8_t keycode : keycodes)
        fakeKey(keycode, true);
    return true;
}

} // namespace movlark
