#pragma once

#include "Driving/InputSimulator.hpp"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace movlark::test {

// Records every call instead of posting input. Each call is kept with a readable description
// and the targetPID in force when it was made:
//   type "TEXT" DELAY[ enter]      (TEXT: the characters typed before a cancel test said stop)
//   key NAME[ MOD+MOD]             click X Y left|right      move X Y DURATION
//   cursor X Y                     scroll DIRECTION TICKS    keyboard-idle
// Numbers are written as the script language writes them ("0.05", "3"). Takes no time; `onCall`
// (may be empty) runs after each call is recorded, e.g. to advance a fake clock. Thread-safe.
class FakeInputSimulator : public InputSimulator {
public:
    struct Call {
        std::string description;
        std::optional<int32_t> targetPID;
    };

    void typeText(std::string_view text, double charDelay, bool pressEnter,
                  const std::function<bool()>& isCancelled = {}) override;
    void pressKey(std::string_view name, const std::vector<std::string>& modifiers) override;
    void click(double x, double y, MouseButtonType button) override;
    void smoothMove(double toX, double toY, double duration) override;
    void setCursorPosition(double x, double y) override;
    void scroll(ScrollDirection direction, int64_t ticks) override;
    void waitForKeyboardIdle() override;

    std::vector<Call> calls() const;
    std::vector<std::string> descriptions() const;
    void clear();

    std::function<void(const Call&)> onCall;

private:
    void record(std::string description);

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

} // namespace movlark::test
