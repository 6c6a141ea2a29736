#pragma once

#include <cstdint>

class QWidget;

namespace movlark {

// Windows brought forward because the user asked for them (a menu command, a button, a file
// handed over), in the order it happened. Whatever keeps windows of ours above the others (the
// recording's border and control panel) lets a window presented after its own appeared stay
// above them: the user opened it to work in it.
//
// GUI thread only.
namespace PresentedWindows {

// Shows `window`, raises it and asks for the keyboard focus, and remembers that it was presented
// now.
void bringToFront(QWidget* window);

// The present moment in the order of presentations (0 before the first).
uint64_t now();

// Whether `window` was brought to front after the moment `since`.
bool presentedAfter(const QWidget* window, uint64_t since);

} // namespace PresentedWindows

} // namespace movlark
