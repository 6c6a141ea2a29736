/*
 * Turns each input call into one line of text and passes it to record(), which stores it with the
 * current targetPID and then runs the onCall hook. Tests read the log back through calls() or
 * descriptions(). The mutex guards the log alone and is not held while the hook runs.
 */
#include "support/FakeInputSimulator.hpp"

#include "Platform/ScriptText.hpp"

namespace movlark::test {

namespace {
std::string number(double value) {
    return scripttext::formatNumber(value);
}
} // namespace

void FakeInputSimulator::typeText(std::string_view text, double charDelay, bool pressEnter,
                                  const std::function<bool()>& isCancelled) {
    // Asked before each character, as the real simulator does; a byte stands for a character.
    std::string typed;
    bool stopped = false;
    for (char c : text) {
        if (isCancelled && isCancelled()) {
            stopped = true;
            break;
        }
        typed += c;
    }
    // Cancellation is asked once more before Enter, but not after a stop or when Enter was not
    // wanted. With "abc", a delay of 0.05 and a test that first says stop on its third asking, the
    // line is: type "ab" 0.05. A stop before the first character still records a line, with empty
    // quotes.
    const bool enter = pressEnter && !stopped && !(isCancelled && isCancelled());
    record("type \"" + typed + "\" " + number(charDelay) + (enter ? " enter" : ""));
}

void FakeInputSimulator::pressKey(std::string_view name, const std::vector<std::string>& modifiers) {
    std::string description = "key " + std::string(name);
    // Key "c" with modifiers "ctrl" and "shift" gives "key c ctrl+shift"; without modifiers
    // nothing follows the name.
    for (std::size_t i = 0; i < modifiers.size(); ++i)
        description += (i == 0 ? " " : "+") + modifiers[i];
    record(description);
}

void FakeInputSimulator::click(double x, double y, MouseButtonType button) {
    record("click " + number(x) + " " + number(y) + " " + std::string(rawValue(button)));
}

void FakeInputSimulator::smoothMove(double toX, double toY, double duration) {
    record("move " + number(toX) + " " + number(toY) + " " + number(duration));
}

void FakeInputSimulator::setCursorPosition(double x, double y) {
    record("cursor " + number(x) + " " + number(y));
}

void FakeInputSimulator::scroll(ScrollDirection direction, int64_t ticks) {
    record("scroll " + std::string(rawValue(direction)) + " " + std::to_string(ticks));
}

void FakeInputSimulator::waitForKeyboardIdle() {
    record("keyboard-idle");
}

std::vector<FakeInputSimulator::Call> FakeInputSimulator::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeInputSimulator::descriptions() const {
    std::vector<std::string> result;
    // calls() locks and returns a copy, so the loop needs no lock; taking one here first would
    // deadlock, as the mutex is not recursive.
    for (const Call& call : calls())
        result.push_back(call.description);
    return result;
}

void FakeInputSimulator::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void FakeInputSimulator::record(std::string description) {
    Call call{std::move(description), targetPID};
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // Runs after the lock is released, so the hook may itself call calls() or clear(). It gets the
    // local call, not the stored element, which another thread's push_back could move.
    if (onCall) onCall(call);
}

} // namespace movlark::test
