#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

namespace movlark {

// Gives the keyboard back after a recording flow's windows that take it (the selection overlay,
// the window picker) have gone. They activate themselves and grab the keyboard; when they hide,
// the window manager hands the focus to whatever it likes (often another window of ours, or
// nothing), and what the user types goes astray. So the window that was active when the flow
// began is remembered and asked back (_NET_ACTIVE_WINDOW) once the last such window is gone,
// unless the focus has meanwhile gone somewhere on purpose: to another program's window, or to
// a window of ours that the flow opened (a preview, the editor).
//
// Shared by the handles of the flow's windows; GUI thread only.
class FocusReturn : public std::enable_shared_from_this<FocusReturn> {
public:
    // A window that takes the keyboard is about to be shown. The first of a flow remembers the
    // active window and which windows of ours are open.
    void windowOpened();
    // One of them has gone. When none is left, the focus goes back, one turn of the event loop
    // later: the flow may show its next window first, which keeps the flow going.
    void windowClosed();

private:
    void giveBack();

    int open_ = 0;
    std::optional<uint32_t> previous_;
    std::set<uint32_t> oursBefore_;
};

} // namespace movlark
