#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace movlark {

// The one first-run splash window: shown with a fresh view model, nudged when a recording is
// asked for while it is up, flown into the tray icon when dismissed. Static operations on the GUI
// thread. While the window exists the splash holder of AppPresentation is retained.
class SplashWindowController {
public:
    // Where the fly-away ends: the tray icon's global geometry, or none (the window then flies to
    // a point near the top right corner of its screen). The shell fills it from its tray icon.
    using TrayGeometry = std::function<std::optional<QRect>()>;
    static void setTrayGeometryProvider(TrayGeometry provider);

    // Shows the splash, creating window and model when no visible splash exists.
    static void show();
    // Brings an open splash forward, speaks the hint and shakes it; nothing without a splash.
    static void nudge();
    // Flies the window into the tray icon, then closes it and releases the splash holder.
    static void animateToMenuBarIcon();
    // Closes the window at once (no animation), clears it and releases the splash holder.
    static void closeWithoutAnimation();

    // The splash window, or null.
    static QWidget* window();
    // Makes the splash window key and brings it to the front; nothing without one.
    static void bringForward();
};

} // namespace movlark
