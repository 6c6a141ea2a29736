#pragma once

#include <set>

namespace movlark {

// The set of primary windows that are visible (the home window, the first-run splash, a viewer,
// the settings): a set, not a count, so several viewers share one holder and a second retain
// needs no second release. The set decides how the program presents itself: as a regular
// application while any holder is there, as a background (tray-only) one otherwise. X11 has no
// switch for that, so each retain and release only logs the policy that follows. Main thread.
class AppPresentation {
public:
    enum class Holder { mainWindow, splash, viewer, settings };
    enum class Policy { regular, accessory };

    static void retain(Holder holder);
    static void release(Holder holder);
    static bool isHeld(Holder holder);
    // True while any primary window is visible.
    static bool hasPrimaryWindow();
    static Policy policy();

private:
    static std::set<Holder>& holders();
    static void applyPolicy();
};

} // namespace movlark
