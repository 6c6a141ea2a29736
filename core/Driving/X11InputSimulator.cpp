#include "Driving/X11InputSimulator.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/Log.hpp"
#include "Platform/ScriptText.hpp"
#include "Platform/X11KeyCodes.hpp"
#include "Driving/DisplayInputLock.hpp"
#include "Driving/XTestInputPort.hpp"
#include "Platform/TempFolder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {

namespace {

using namespace std::chrono_literals;
using TimePoint = InputClock::TimePoint;

constexpr auto keyHold = 8ms;
constexpr auto buttonHold = 50ms;
constexpr auto wheelTickInterval = 80ms;
constexpr auto idlePollInterval = 10ms;
constexpr int idlePolls = 50;
// A window manager on a loaded machine can take a second or more to hand the focus over.
constexpr auto activationTimeout = 3s;
constexpr auto activationPollInterval = 10ms;
// How long the server's keyboard focus may lag behind the window manager's naming a window active.
constexpr auto focusFollowTimeout = 1s;
// Times a typed key's window is found without the keyboard at the moment of its press, and the
// focus taken back, before the text gives up (the focus keeps moving away).
constexpr int typedKeyAttempts = 3;
constexpr std::string_view textUnsent = "the rest of the text was not typed";
// Clients may look a key's symbol up a little after its release arrives; a keycode keeps its
// symbol at least this long after its last release.
constexpr auto remapGuard = 100ms;
// Clients learn of a keyboard mapping change from a notification and read the new keymap when
// they get to it, which a busy client may do after key events that came later (a browser can
// hold two connections, one it reads key events from and one whose keymap turns them into
// text): a key pressed at once after it was re-mapped reaches it as the old, empty key and types
// nothing. A re-mapped keycode is pressed no sooner than this after the change.
constexpr auto mappingSettle = 100ms;
constexpr double moveStepsPerSecond = 60;

// Virtual key codes.
constexpr uint16_t returnKey = 36;
constexpr uint16_t tabKey = 48;
constexpr uint16_t shiftKey = 0x38;
constexpr uint16_t controlKey = 0x3B;
constexpr uint16_t optionKey = 0x3A;
constexpr uint16_t commandKey = 0x37;

// The keys whose being held means the keyboard is in use: the 26 letters, Return and Space.
constexpr uint16_t idleKeys[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14,
                                 15, 16, 17, 31, 32, 34, 35, 37, 38, 40, 45, 46, 36, 49};
constexpr uint64_t idleModifierMask = X11KeyCodes::kShiftMask | X11KeyCodes::kControlMask |
                                      X11KeyCodes::kAlternateMask | X11KeyCodes::kCommandMask;

// Keysyms with a name of their own for characters typed as keys.
constexpr uint32_t backSpaceKeysym = 0xff08;
constexpr uint32_t escapeKeysym = 0xff1b;
constexpr uint32_t deleteKeysym = 0xffff;
constexpr uint32_t unicodeKeysymBase = 0x1000000;

std::optional<uint16_t> keyCodeForName(std::string_view name) {
    struct Entry {
        std::string_view name;
        uint16_t code;
    };
    // clang-format off
    static constexpr Entry table[] = {
        {"enter", 36}, {"return", 36}, {"tab", 48}, {"space", 49}, {"delete", 51}, {"backspace", 51},
        {"escape", 53}, {"esc", 53}, {"up", 126}, {"down", 125}, {"left", 123}, {"right", 124},
        {"home", 115}, {"end", 119}, {"pageup", 116}, {"pagedown", 121},
        {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97},
        {"f7", 98}, {"f8", 100}, {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111},
        {"a", 0}, {"b", 11}, {"c", 8}, {"d", 2}, {"e", 14}, {"f", 3}, {"g", 5}, {"h", 4}, {"i", 34},
        {"j", 38}, {"k", 40}, {"l", 37}, {"m", 46}, {"n", 45}, {"o", 31}, {"p", 35}, {"q", 12}, {"r", 15},
        {"s", 1}, {"t", 17}, {"u", 32}, {"v", 9}, {"w", 13}, {"x", 7}, {"y", 16}, {"z", 6},
    };
    // clang-format on
    const std::string lower = scripttext::lowercased(name);
    for (const Entry& entry : table)
        if (entry.name == lower) return entry.code;
    return std::nullopt;
}

// The modifier keys a list of modifier names asks for, in pressing order, each once. "cmd" and
// "command" name the platform's command modifier, which on Linux is Control: 'cmd+c' copies here
// as it does elsewhere. The Super (logo) key has its own names.
std::vector<uint8_t> modifierKeycodes(const std::vector<std::string>& names) {
    bool control = false, option = false, shift = false, super = false;
    for (const std::string& name : names) {
        const std::string lower = scripttext::lowercased(name);
        if (lower == "ctrl" || lower == "control" || lower == "cmd" || lower == "command") control = true;
        if (lower == "shift") shift = true;
        if (lower == "alt" || lower == "option") option = true;
        if (lower == "super" || lower == "meta" || lower == "win") super = true;
    }
    std::vector<uint8_t> keycodes;
    auto add = [&](bool wanted, uint16_t key) {
        if (!wanted) return;
        if (auto keycode = X11KeyCodes::x11Keycode(key)) keycodes.push_back(*keycode);
    };
    add(control, controlKey);
    add(option, optionKey);
    add(shift, shiftKey);
    add(super, commandKey); // the Super key stands where the command key's code maps
    return keycodes;
}

// The keysym that types `c` on a key of its own; none for control characters no key makes.
std::optional<uint32_t> keysymForCharacter(char32_t c) {
    if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return static_cast<uint32_t>(c);
    if (c == 0x08) return backSpaceKeysym;
    if (c == 0x1b) return escapeKeysym;
    if (c == 0x7f) return deleteKeysym;
    if (c < 0x20 || (c >= 0x80 && c < 0xa0)) return std::nullopt;
    return unicodeKeysymBase + static_cast<uint32_t>(c);
}

double saneSeconds(double seconds, double max) {
    if (!(seconds > 0)) return 0; // also NaN
    return std::min(seconds, max);
}

int16_t toRootCoordinate(double value) {
    const double rounded = std::round(value);
    return static_cast<int16_t>(std::clamp(rounded, double(std::numeric_limits<int16_t>::min()),
                                           double(std::numeric_limits<int16_t>::max())));
}

// Whole milliseconds (truncated) of a time in seconds no larger than the clamps above.
std::chrono::milliseconds truncatedMilliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

// The X core state bit of Caps Lock.
constexpr uint16_t lockStateBit = 0x02;

// How one character is typed: its keycode, with Shift held around it or not.
struct KeyStroke {
    uint8_t keycode = 0;
    bool shift = false;
    bool spare = false; // on a spare keycode the simulator mapped
};

// The keys that type characters. A character the keyboard layout has on a key, unshifted or
// shifted, is typed on that key: clients translate key presses with the keymap they last read,
// and some (Chromium) keep theirs long after the server notified a change, so a key re-mapped
// at typing time reaches them as the old symbol or as none at all. Only a character the layout
// lacks goes on a spare keycode (one with no symbols), given the character's keysym on every
// level; such a keycode keeps it for the simulator's life, or until another character needs it
// when all are taken (after its guard time), so a client that does re-read the keymap late
// never finds it changed back.
class TypingKeys {
public:
    TypingKeys(X11InputPort& port, InputClock& clock) : port_(port), clock_(clock) {}
    TypingKeys(const TypingKeys&) = delete;
    TypingKeys& operator=(const TypingKeys&) = delete;

    // A typing call begins, with Caps Lock on or off: the mapping is read again before its first
    // character.
    void beginCall(bool capsLock) {
        current_ = false;
        capsLock_ = capsLock;
        toType_.clear();
    }

    // Gives the characters of a call (as keysyms) that go on spare keycodes their keycodes up
    // front, as many as there are spares not needed by other characters of the call, and lets
    // the changes settle: the call waits once before its first character instead of between
    // characters.
    void prepare(const std::vector<uint32_t>& keysyms) {
        if (!current_) refresh();
        for (uint32_t keysym : keysyms)
            ++toType_[keysym];
        std::optional<TimePoint> lastChange;
        for (uint32_t keysym : keysyms) {
            if (!capsLock_ && layout_.count(keysym)) continue;
            if (std::any_of(spares_.begin(), spares_.end(),
                            [&](const Spare& key) { return key.keysym == keysym; }))
                continue;
            Spare* pick = leastRecentSpare();
            if (!pick) break;
            map(*pick, keysym);
            lastChange = pick->mappedAt;
        }
        if (lastChange) clock_.sleepUntil(*lastChange + mappingSettle);
    }

    // How to type `keysym`; none when the layout lacks it and there is no spare keycode. Returns
    // once a spare keycode's mapping change has settled.
    std::optional<KeyStroke> strokeFor(uint32_t keysym) {
        if (!current_) refresh();
        if (auto left = toType_.find(keysym); left != toType_.end() && left->second > 0) --left->second;
        if (!capsLock_)
            if (auto found = layout_.find(keysym); found != layout_.end()) return found->second;
        if (Spare* key = spareFor(keysym)) {
            if (key->mappedAt) clock_.sleepUntil(*key->mappedAt + mappingSettle);
            return KeyStroke{key->keycode, false, true};
        }
        return std::nullopt;
    }

    void released(uint8_t keycode, TimePoint at) {
        for (Spare& key : spares_)
            if (key.keycode == keycode) key.lastRelease = at;
    }

    // Gives every keycode the simulator mapped its original mapping back, once the guard has
    // passed since the last release.
    void restore() {
        std::optional<TimePoint> lastRelease;
        for (const Spare& key : spares_)
            if (key.keysym != 0 && key.lastRelease && (!lastRelease || *key.lastRelease > *lastRelease))
                lastRelease = key.lastRelease;
        if (lastRelease) clock_.sleepUntil(*lastRelease + remapGuard);
        for (Spare& key : spares_) {
            if (key.keysym == 0) continue;
            port_.changeKeyboardMapping(key.keycode, key.original);
            key.keysym = 0;
        }
    }

private:
    struct Spare {
        uint8_t keycode = 0;
        std::vector<uint32_t> original;
        uint32_t keysym = 0; // what the simulator put on it; 0 while it has its original mapping
        std::optional<TimePoint> lastRelease;
        std::optional<TimePoint> mappedAt; // when the simulator last changed its mapping
    };

    // A spare keycode that carries `keysym`: one given it before, else one never used, else the
    // one released longest ago (once its guard time has passed), re-mapped; one whose keysym the
    // call does not type again is taken before one it does.
    Spare* spareFor(uint32_t keysym) {
        if (spares_.empty()) {
            if (!spareWarned_)
                log::warning("MovlarkCore: typing: the keyboard mapping has no spare keycode; characters "
                             "its layout lacks cannot be typed");
            spareWarned_ = true;
            return nullptr;
        }
        for (Spare& key : spares_)
            if (key.keysym == keysym) return &key;
        Spare* pick = leastRecentSpare();
        if (!pick) pick = leastRecentSpare(true);
        map(*pick, keysym);
        return pick;
    }

    // One never used, else the one released longest ago, of the spare keycodes; unless
    // `evenNeeded`, only of those whose keysym the call does not type again. None when there is
    // no such spare.
    Spare* leastRecentSpare(bool evenNeeded = false) {
        Spare* pick = nullptr;
        for (Spare& key : spares_) {
            if (key.keysym == 0) return &key;
            if (!evenNeeded)
                if (auto left = toType_.find(key.keysym); left != toType_.end() && left->second > 0) continue;
            if (!pick || !key.lastRelease || (pick->lastRelease && *key.lastRelease < *pick->lastRelease))
                pick = &key;
        }
        return pick;
    }

    // Gives a spare keycode `keysym` on every level, once its guard time has passed.
    void map(Spare& key, uint32_t keysym) {
        if (key.lastRelease) clock_.sleepUntil(*key.lastRelease + remapGuard);
        port_.changeKeyboardMapping(key.keycode, std::vector<uint32_t>(perKeycode_, keysym));
        key.keysym = keysym;
        key.mappedAt = clock_.now();
    }

    // Reads the mapping again. The layout is every keysym on the first two levels of a keycode
    // that is not ours (the lowest keycode, unshifted before shifted); a spare keycode someone
    // else has mapped since is no longer ours, one they emptied is spare again.
    void refresh() {
        current_ = true;
        spareWarned_ = false;
        const X11InputPort::KeyboardMapping mapping = port_.keyboardMapping();
        perKeycode_ = mapping.keysymsPerKeycode;
        std::vector<Spare> spares;
        layout_.clear();
        for (std::size_t i = 0; i < mapping.keycodeCount(); ++i) {
            const int keycode = mapping.firstKeycode + static_cast<int>(i);
            if (keycode > 255) break;
            const auto begin = mapping.keysyms.begin() + static_cast<std::ptrdiff_t>(i * perKeycode_);
            const std::vector<uint32_t> keysyms(begin, begin + perKeycode_);
            const auto known = std::find_if(spares_.begin(), spares_.end(),
                                            [&](const Spare& key) { return key.keycode == keycode; });
            if (known != spares_.end() && known->keysym != 0 && ours(keysyms, known->keysym)) {
                spares.push_back(*known);
            } else if (std::all_of(keysyms.begin(), keysyms.end(), [](uint32_t k) { return k == 0; })) {
                spares.push_back({static_cast<uint8_t>(keycode), keysyms, 0,
                                  known != spares_.end() ? known->lastRelease : std::nullopt});
            } else {
                for (std::size_t level = 0; level < std::min<std::size_t>(2, keysyms.size()); ++level)
                    if (keysyms[level] != 0)
                        layout_.try_emplace(keysyms[level],
                                            KeyStroke{static_cast<uint8_t>(keycode), level == 1, false});
            }
        }
        // An unshifted place wins over a shifted one on a lower keycode.
        for (std::size_t i = 0; i < mapping.keycodeCount() && perKeycode_ > 0; ++i) {
            const uint32_t plain = mapping.keysyms[i * perKeycode_];
            auto found = layout_.find(plain);
            const int keycode = mapping.firstKeycode + static_cast<int>(i);
            if (plain != 0 && keycode <= 255 && found != layout_.end() && found->second.shift)
                found->second = KeyStroke{static_cast<uint8_t>(keycode), false, false};
        }
        spares_ = std::move(spares);
    }

    // Whether a keycode still carries what the simulator gave it (the server may report fewer
    // levels than were set).
    static bool ours(const std::vector<uint32_t>& keysyms, uint32_t keysym) {
        return !keysyms.empty() && keysyms.front() == keysym &&
               std::all_of(keysyms.begin(), keysyms.end(), [&](uint32_t k) { return k == 0 || k == keysym; });
    }

    X11InputPort& port_;
    InputClock& clock_;
    bool current_ = false;
    bool capsLock_ = false;
    bool spareWarned_ = false;
    uint8_t perKeycode_ = 0;
    std::map<uint32_t, KeyStroke> layout_;
    std::vector<Spare> spares_;
    std::map<uint32_t, int> toType_; // the keysyms of the call's characters not typed yet, counted
};

} // namespace

struct X11InputSimulator::Impl {
    std::shared_ptr<X11InputPort> port;
    std::shared_ptr<InputClock> clock;
    // Held for one press/release pair (and what must stay next to it) or one lone event.
    std::mutex pairMutex;
    // Held for a whole typing call and for what it owns: the spare keycodes and the jitter
    // generator.
    std::mutex typingMutex;
    std::unique_ptr<TypingKeys> keys;
    std::mt19937_64 jitter{std::random_device{}()};

    ~Impl() {
        std::lock_guard typing(typingMutex);
        if (keys && port->available()) keys->restore();
    }

    void pause(std::chrono::nanoseconds duration) { clock->sleepUntil(clock->now() + duration); }

    // A key press and release, with `modifiers` pressed around it.
    void keyPair(uint8_t keycode, const std::vector<uint8_t>& modifiers = {}) {
        std::lock_guard lock(pairMutex);
        for (uint8_t modifier : modifiers)
            port->fakeKey(modifier, true);
        port->fakeKey(keycode, true);
        pause(keyHold);
        port->fakeKey(keycode, false);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            port->fakeKey(*it, false);
    }

    void motion(int16_t x, int16_t y) {
        std::lock_guard lock(pairMutex);
        port->fakeMotion(x, y);
    }

    // Waits until no key or modifier that means the keyboard is in use is held, for at most
    // `idlePolls` polls; the keyboard state last read (nothing held without a display).
    X11InputPort::KeyboardState waitForIdle() {
        if (!port->available()) return {};
        std::vector<uint8_t> keycodes;
        for (uint16_t key : idleKeys)
            if (auto keycode = X11KeyCodes::x11Keycode(key)) keycodes.push_back(*keycode);
        for (int poll = 1;; ++poll) {
            const X11InputPort::KeyboardState state = port->keyboardState();
            const bool modifierHeld = X11KeyCodes::flagsFromX11State(state.modifiers) & idleModifierMask;
            const bool keyHeld =
                std::any_of(keycodes.begin(), keycodes.end(), [&](uint8_t k) { return state.isPressed(k); });
            if ((!modifierHeld && !keyHeld) || poll == idlePolls) return state;
            pause(idlePollInterval);
        }
    }

    // Whether `window` is (or within the activation time-out becomes) the active window. The
    // window manager names a window active before the server moves the keyboard focus to it (a
    // few milliseconds, more on a loaded machine), and keys sent in between go to the window that
    // had the focus: once named, the window is given up to focusFollowTimeout for the focus to
    // arrive. A window that never takes the focus itself still counts as active then.
    // With `focusRequired` (the window is known to take the focus) only the focus itself counts.
    bool becomesActive(std::optional<uint32_t> window, bool focusRequired = false) {
        if (!window) return false;
        const TimePoint deadline = clock->now() + activationTimeout;
        std::optional<TimePoint> namedAt;
        while (true) {
            if (port->activeWindow() == window) {
                if (port->holdsKeyboardFocus(*window)) return true;
                if (!namedAt) namedAt = clock->now();
                if (!focusRequired && clock->now() >= *namedAt + focusFollowTimeout) return true;
            } else {
                namedAt.reset();
            }
            if (clock->now() >= deadline) return namedAt.has_value() && !focusRequired;
            clock->sleepUntil(std::min(deadline, clock->now() + activationPollInterval));
        }
    }

    // The target process's front window, activated; none when it has none or it did not become
    // active in time.
    std::optional<uint32_t> activateTarget(int32_t pid, bool focusRequired = false) {
        const std::optional<uint32_t> window = port->activateProcess(pid);
        return becomesActive(window, focusRequired) ? window : std::nullopt;
    }

    // The window an operation's input is for, with the keyboard focus: the target process's front
    // window when there is a target (InputNotDelivered when it cannot be had), else the window
    // active now (none when the window manager names none).
    std::optional<uint32_t> focusWindow(std::optional<int32_t> pid) {
        if (!pid) return port->activeWindow();
        if (std::optional<uint32_t> window = activateTarget(*pid)) return window;
        log::warning("MovlarkCore: input for process " + std::to_string(*pid) +
                     " dropped: no window of it became active");
        throw InputNotDelivered("No window of process " + std::to_string(*pid) +
                                " could be given the keyboard focus: the input for it was not sent");
    }

    // Before a typed character: `focus` (the window the text is for) still has the keyboard, or
    // gets it back; InputNotDelivered when it cannot, so no key goes to another program's window.
    // `focusSeen` remembers that the window has held the server's keyboard focus during this text:
    // from then on that focus counts as well as the window manager's word, since a window being
    // mapped has the focus a moment before the window manager names it active. A window never
    // seen holding it (the focus left on the root, a toolkit's own focus window elsewhere) is
    // judged by the window manager's word alone, as before.
    // `unsent` says what the failure leaves out.
    void keepFocus(std::optional<int32_t> pid, std::optional<uint32_t>& focus, bool& focusSeen,
                   std::string_view unsent = textUnsent) {
        if (!focus) return;
        const std::optional<uint32_t> active = port->activeWindow();
        const bool holds = port->holdsKeyboardFocus(*focus);
        focusSeen = focusSeen || holds;
        if (active == focus && (holds || !focusSeen)) return;
        std::optional<uint32_t> back;
        if (pid) {
            back = activateTarget(*pid, focusSeen);
        } else {
            port->activateWindow(*focus);
            if (becomesActive(focus, focusSeen)) back = focus;
        }
        const std::string taker = active == focus ? "Another window" : "Window " + windowText(active);
        if (!back)
            throw InputNotDelivered(taker + " took the keyboard focus from window " + windowText(focus) +
                                    " during typing and it could not be given back: " + std::string(unsent));
        log::info("MovlarkCore: " + taker + " took the keyboard focus during typing; gave it back to " +
                  windowText(back));
        focus = back;
    }

    // A key press and release with `modifiers` pressed around it, for text meant for `focus`:
    // the presses go out only if `focus` has the keyboard at that very moment (checked at the
    // server in the same step; a window that maps between keepFocus and the press would
    // otherwise receive it), else the focus is taken back and the presses tried again. The
    // releases follow without a check: a release alone types nothing.
    void typedKeyPair(std::optional<int32_t> pid, std::optional<uint32_t>& focus, bool& focusSeen, uint8_t keycode,
                      const std::vector<uint8_t>& modifiers = {}, std::string_view unsent = textUnsent) {
        if (!focus) {
            keyPair(keycode, modifiers);
            return;
        }
        std::vector<uint8_t> presses = modifiers;
        presses.push_back(keycode);
        for (int attempt = 1;; ++attempt) {
            {
                std::lock_guard lock(pairMutex);
                if (port->pressKeysIn(*focus, focusSeen, presses)) {
                    pause(keyHold);
                    port->fakeKey(keycode, false);
                    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
                        port->fakeKey(*it, false);
                    return;
                }
            }
            if (attempt == typedKeyAttempts)
                throw InputNotDelivered("Another window took the keyboard focus from window " + windowText(focus) +
                                        " again and again during typing: " + std::string(unsent));
            keepFocus(pid, focus, focusSeen, unsent);
        }
    }

    static std::string windowText(std::optional<uint32_t> window) {
        if (!window) return "none";
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(*window));
        return text;
    }

    // Takes the display's input lock when the simulator shares the display and does not hold it
    // yet; false when the caller cancelled while waiting for it.
    bool holdDisplay(const std::function<bool()>& cancelled) {
        std::lock_guard lock(displayMutex);
        if (!displayHolder || displayLock) return true;
        try {
            displayLock = DisplayInputLock::acquire(
                TempFolder::socketFolder(), DisplayInputLock::currentDisplay(), *displayHolder, displayBound,
                [](const std::string& line) { log::warning("MovlarkCore: " + line); }, cancelled);
        } catch (const DisplayInputLock::Busy& busy) {
            throw InputNotDelivered(busy.what());
        } catch (const std::exception& error) {
            log::warning(std::string("MovlarkCore: input goes on without the display's input lock: ") + error.what());
            displayHolder.reset();
            return true;
        }
        return displayLock != nullptr;
    }

    std::mutex displayMutex;
    std::optional<std::string> displayHolder; // sharing the display: what the lock file says of us
    std::chrono::milliseconds displayBound{0};
    std::unique_ptr<DisplayInputLock> displayLock;
};

X11InputSimulator::X11InputSimulator()
    : X11InputSimulator(std::make_shared<XTestInputPort>(), InputClock::steady()) {}

X11InputSimulator::X11InputSimulator(std::shared_ptr<X11InputPort> port, std::shared_ptr<InputClock> clock)
    : impl_(std::make_unique<Impl>()) {
    impl_->port = std::move(port);
    impl_->clock = std::move(clock);
}

X11InputSimulator::~X11InputSimulator() = default;

void X11InputSimulator::shareDisplay(std::string holder, std::chrono::milliseconds bound) {
    std::lock_guard lock(impl_->displayMutex);
    impl_->displayHolder = std::move(holder);
    impl_->displayBound = bound;
}

bool X11InputSimulator::holdDisplay(const std::function<bool()>& isCancelled) {
    return impl_->holdDisplay([&] { return (isCancelled && isCancelled()) || CurrentTask::isCancelled(); });
}

void X11InputSimulator::typeText(std::string_view text, double charDelay, bool pressEnter,
                                 const std::function<bool()>& isCancelled) {
    Impl& d = *impl_;
    const X11InputPort::KeyboardState keyboard = d.waitForIdle();
    if (!d.port->available()) {
        log::warning("MovlarkCore: Failed to create CGEventSource for typing — input simulation unavailable");
        return;
    }
    const double delay = saneSeconds(charDelay, maxCharDelaySeconds);
    auto cancelled = [&] { return (isCancelled && isCancelled()) || CurrentTask::isCancelled(); };
    const std::u32string characters = scripttext::decodeUTF8(text);
    if (characters.empty() && !pressEnter) return;
    if (!d.holdDisplay(cancelled)) return;
    std::optional<uint32_t> focus = d.focusWindow(targetPID);
    bool focusSeen = false;

    std::lock_guard typing(d.typingMutex);
    const uint8_t returnKeycode = *X11KeyCodes::x11Keycode(returnKey);
    const uint8_t tabKeycode = *X11KeyCodes::x11Keycode(tabKey);
    const uint8_t shiftKeycode = *X11KeyCodes::x11Keycode(shiftKey);
    if (!d.keys) d.keys = std::make_unique<TypingKeys>(*d.port, *d.clock);
    TypingKeys& keys = *d.keys;
    keys.beginCall(keyboard.modifiers & lockStateBit);
    std::uniform_real_distribution<double> factor(0.7, 1.3);

    const std::vector<std::size_t> boundaries = scripttext::graphemeBoundaries(characters);
    for (std::size_t g = 0; g + 1 < boundaries.size(); ++g) {
        if (cancelled()) return;
        d.keepFocus(targetPID, focus, focusSeen);
        if (g == 0) {
            std::vector<uint32_t> keysyms;
            for (char32_t c : characters)
                if (auto keysym = keysymForCharacter(c)) keysyms.push_back(*keysym);
            keys.prepare(keysyms);
        }
        for (std::size_t i = boundaries[g]; i < boundaries[g + 1]; ++i) {
            const char32_t c = characters[i];
            if (c == U'\r' && i + 1 < boundaries[g + 1] && characters[i + 1] == U'\n') continue;
            if (c == U'\n' || c == U'\r') {
                d.typedKeyPair(targetPID, focus, focusSeen, returnKeycode);
            } else if (c == U'\t') {
                d.typedKeyPair(targetPID, focus, focusSeen, tabKeycode);
            } else if (auto keysym = keysymForCharacter(c)) {
                if (auto stroke = keys.strokeFor(*keysym)) {
                    d.typedKeyPair(targetPID, focus, focusSeen, stroke->keycode,
                                   stroke->shift ? std::vector<uint8_t>{shiftKeycode} : std::vector<uint8_t>{});
                    if (stroke->spare) keys.released(stroke->keycode, d.clock->now());
                }
            }
        }
        d.pause(truncatedMilliseconds(factor(d.jitter) * delay));
    }
    if (pressEnter && !cancelled()) {
        d.pause(truncatedMilliseconds(delay / 2));
        d.keepFocus(targetPID, focus, focusSeen);
        d.typedKeyPair(targetPID, focus, focusSeen, returnKeycode);
    }
}

void X11InputSimulator::pressKey(std::string_view name, const std::vector<std::string>& modifiers) {
    waitForKeyboardIdle();
    Impl& d = *impl_;
    if (!d.port->available()) return;
    const std::optional<uint16_t> code = keyCodeForName(name);
    if (!code) return;
    const std::optional<uint8_t> keycode = X11KeyCodes::x11Keycode(*code);
    if (!keycode) return;
    if (!d.holdDisplay(CurrentTask::isCancelled)) return;
    // Like a typed character, the key goes out only while its window has the keyboard.
    std::optional<uint32_t> focus = d.focusWindow(targetPID);
    bool focusSeen = focus && d.port->holdsKeyboardFocus(*focus);
    d.typedKeyPair(targetPID, focus, focusSeen, *keycode, modifierKeycodes(modifiers), "the key was not sent");
}

void X11InputSimulator::click(double x, double y, MouseButtonType button) {
    waitForKeyboardIdle();
    Impl& d = *impl_;
    if (!std::isfinite(x) || !std::isfinite(y) || !d.port->available()) return;
    if (!d.holdDisplay(CurrentTask::isCancelled)) return;
    if (targetPID) d.focusWindow(targetPID);
    const uint8_t xButton = button == MouseButtonType::left ? 1 : 3;
    std::lock_guard lock(d.pairMutex);
    d.port->fakeMotion(toRootCoordinate(x), toRootCoordinate(y));
    d.port->fakeButton(xButton, true);
    d.pause(buttonHold);
    d.port->fakeButton(xButton, false);
}

void X11InputSimulator::smoothMove(double toX, double toY, double duration) {
    Impl& d = *impl_;
    if (!std::isfinite(toX) || !std::isfinite(toY) || !d.port->available()) return;
    if (!d.holdDisplay(CurrentTask::isCancelled)) return;
    const double seconds = saneSeconds(duration, maxMoveDurationSeconds);
    const auto [startX, startY] = d.port->pointerPosition().value_or(std::pair<int, int>{0, 0});
    int64_t steps = static_cast<int64_t>(seconds * moveStepsPerSecond);
    if (steps < 11) steps = 10;
    const auto stepPause = std::chrono::microseconds(static_cast<int64_t>(seconds / double(steps) * 1e6));
    for (int64_t i = 0; i <= steps; ++i) {
        if (CurrentTask::isCancelled()) return; // the pointer stays where the move had got to
        const double t = double(i) / double(steps);
        const double eased = t < 0.5 ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3) / 2;
        d.motion(toRootCoordinate(startX + (toX - startX) * eased),
                 toRootCoordinate(startY + (toY - startY) * eased));
        if (stepPause.count() >= 1) d.pause(stepPause);
    }
}

void X11InputSimulator::setCursorPosition(double x, double y) {
    Impl& d = *impl_;
    if (!std::isfinite(x) || !std::isfinite(y) || !d.port->available()) return;
    if (!d.holdDisplay(CurrentTask::isCancelled)) return;
    d.motion(toRootCoordinate(x), toRootCoordinate(y));
}

void X11InputSimulator::scroll(ScrollDirection direction, int64_t ticks) {
    Impl& d = *impl_;
    if (ticks <= 0 || !d.port->available()) return;
    if (!d.holdDisplay(CurrentTask::isCancelled)) return;
    if (targetPID) d.focusWindow(targetPID);
    uint8_t button = 4;
    switch (direction) {
    case ScrollDirection::up:
        button = 4;
        break;
    case ScrollDirection::down:
        button = 5;
        break;
    case ScrollDirection::left:
        button = 6;
        break;
    case ScrollDirection::right:
        button = 7;
        break;
    }
    for (int64_t tick = 0; tick < ticks; ++tick) {
        if (CurrentTask::isCancelled()) return;
        {
            std::lock_guard lock(d.pairMutex);
            d.port->fakeButton(button, true);
            d.port->fakeButton(button, false);
        }
        d.pause(wheelTickInterval);
    }
}

void X11InputSimulator::waitForKeyboardIdle() {
    impl_->waitForIdle();
}

} // namespace movlark
