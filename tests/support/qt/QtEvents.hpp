#pragma once

#include <functional>
#include <string>
#include <vector>

class QPoint;
class QWidget;

namespace movlark::test {

// Runs the Qt event loop for this long.
void processEventsFor(int milliseconds);

// Runs the Qt event loop until `condition` holds or the time is up; the condition's last answer.
bool processEventsUntil(const std::function<bool()>& condition, int milliseconds = 5000);

// Runs xdotool with these arguments while the event loop goes on (the windows must answer what
// it does, as they would a person), fails the test when it fails, then lets the windows settle
// for `settleMilliseconds`.
void xdotool(std::vector<std::string> args, int settleMilliseconds = 100);

// Moves the pointer to `global` (screen pixels) and clicks the left button there, as a person
// would, through xdotool.
void clickAt(const QPoint& global);

// Clicks `control` at `local` (its own pixels) once it stands where it is drawn: pending layout
// work done, then the pointer moved there and seen inside it, so that a relayout still queued
// after a text change cannot send the click beside the control. Clicks once either way (a
// control behind a modal grab never sees the pointer enter).
void clickOn(QWidget* control, const QPoint& local);

// Clicks the middle of `control`; the test fails (and the click is skipped) when it is null or
// not shown.
void click(QWidget* control);

// Clicks the middle of the control of `window` named `objectName`, which must be shown.
void click(QWidget* window, const char* objectName);

// Runs the event loop until `window` is the active window, the one that takes the keyboard (a
// window is ready for keys and clicks only then), asking for it again every second; whether it
// became so within the time. The wait ends as soon as it is: a loaded machine gets long.
bool waitUntilActive(const QWidget* window, int milliseconds = 30000);

} // namespace movlark::test
