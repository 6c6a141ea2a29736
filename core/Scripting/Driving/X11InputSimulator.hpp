/*
 * Declares an InputSimulator for X11 that types text, presses keys and moves, clicks and scrolls
 * the pointer, with its state held behind one owning pointer to a forward-declared type.
 */
#pragma once

#include "Scripting/Driving/InputSimulator.hpp"

#include <memory>

namespace movlark {

// Input through the XTest extension of $DISPLAY.
class X11InputSimulator : public InputSimulator {
public:
    X11InputSimulator();
    // Declared without a body because unique_ptr can delete Impl only where that type is complete.
    ~X11InputSimulator() override;

    void typeText(std::string_view text, double charDelay, bool pressEnter,
                  const std::function<bool()>& isCancelled = {}) override;
    void pressKey(std::string_view name, const std::vector<std::string>& modifiers) override;
    void click(double x, double y, MouseButtonType button) override;
    void smoothMove(double toX, double toY, double duration) override;
    void setCursorPosition(double x, double y) override;
    void scroll(ScrollDirection direction, int64_t ticks) override;
    void waitForKeyboardIdle() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace movlark
