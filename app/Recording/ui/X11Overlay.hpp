#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <optional>

class QWidget;

namespace movlark::X11Overlay {

// What the overlays need of the X server, on Qt's own connection. Every function does nothing
// (or answers false) on a platform other than xcb, such as the offscreen one of the unit tests.

// A compositing manager runs on the default screen (_NET_WM_CM_S<n> has an owner): windows may
// be translucent. Without one, what a window does not paint is black, so the overlays shape
// themselves instead.
bool compositorActive();

// The shape of the window's bounding region (what is shown) and input region (where pointer
// presses land; elsewhere they reach the windows below). Set directly on the X window: Qt's
// window flags for click-through re-create the window.
void setBoundingRegion(QWidget* window, const QRegion& region);
void clearBoundingRegion(QWidget* window);
void setInputRegion(QWidget* window, const QRegion& region);

// Active grabs on the window. The keyboard grab sends every key to the window (owner events:
// keys for our other windows still reach them); the pointer grab sends presses and motion to the
// window even where its bounding region has a hole, and to our own windows as usual. Each
// returns whether the server granted it.
bool grabKeyboard(QWidget* window);
// Gives `window` the X input focus now. Qt asks with the time of the last event it saw, and the
// server ignores a request older than the last focus change: the window manager activating
// another window of ours a moment later (at launch, or handing the focus back) kept it there.
void takeInputFocus(QWidget* window);
void ungrabKeyboard();
bool grabPointer(QWidget* window);
void ungrabPointer();

// The window the window manager reports active (_NET_ACTIVE_WINDOW on the root window); none
// when it reports none or the root.
std::optional<uint32_t> activeWindow();
// Whether `window` still exists on the server.
bool windowExists(uint32_t window);
// Asks the window manager to activate `window` (raise it and give it the keyboard), as a pager
// asks on the user's behalf (_NET_ACTIVE_WINDOW client message, source indication 2).
void requestActivation(uint32_t window);

// The screen's pixels in the root rectangle, as they are now.
QImage snapshot(const QRect& rootRect);

} // namespace movlark::X11Overlay
