/*
 * Defines an input simulator whose operations return at once and post no input.
 */
#include "Scripting/Driving/X11InputSimulator.hpp"

namespace movlark {

// Placeholder until XTest input is built: every operation posts nothing.
struct X11InputSimulator::Impl {};

X11InputSimulator::X11InputSimulator() = default;
X11InputSimulator::~X11InputSimulator() = default;

// The callback is not called, so nothing a caller does inside it will happen.
void X11InputSimulator::typeText(std::string_view, double, bool, const std::function<bool()>&) {}
void X11InputSimulator::pressKey(std::string_view, const std::vector<std::string>&) {}
void X11InputSimulator::click(double, double, MouseButtonType) {}
void X11InputSimulator::smoothMove(double, double, double) {}
void X11InputSimulator::setCursorPosition(double, double) {}
void X11InputSimulator::scroll(ScrollDirection, int64_t) {}
// Returns without waiting, as no key press is ever posted here.
void X11InputSimulator::waitForKeyboardIdle() {}

} // namespace movlark
