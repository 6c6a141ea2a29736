#pragma once

#include <set>

namespace movlark {

// The set of primary windows that are visible (the home window, the first-run splash, a viewer,
// the settings). On the original desktop it decided whether the program shows in the Dock; this
// desktop has no such switch, so it is only kept, for whoever asks whether a primary window is
// open. Main thread.
class AppPresentation {
public:
    enum class Holder { mainWindow, splash, viewer, settings };

    static void retain(Holder holder);
    static void release(Holder holder);
    static bool isHeld(Holder holder);
    // True while any primary window is visible.
    static bool hasPrimaryWindow();

private:
    static std::set<Holder>& holders();
};

} // namespace movlark
