#pragma once

#include "Types/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// An application window as the window recorder and still capture take it (the role of a
// shareable-content window object): looked up on the X display by its window id.
struct CaptureWindow {
    // The application's own (client) X window.
    uint32_t windowID = 0;
    // Its rectangle in global display points, including the window manager's frame when the
    // manager reports one (_NET_FRAME_EXTENTS).
    Rect frame;
    // The rows above the window's contents at the top of `frame`: the window manager frame's top
    // extent; for a window that draws its own decoration, the top margin it reserves
    // (_GTK_FRAME_EXTENTS) until the accessibility layer has measured its own title bar
    // (withClientSideTitleBar); 0 otherwise.
    double titleBarHeight = 0;
    // The application's own window in global display points (inside the manager's frame).
    Rect clientFrame;
    // The invisible margins (shadows, resize borders) a client-side-decorated window reserves
    // around what it draws, as it announces them (_GTK_FRAME_EXTENTS: left, right, top, bottom);
    // empty when it announces none.
    std::vector<uint32_t> clientSideMargins;
    // No window manager decoration around it (_NET_FRAME_EXTENTS all zero or absent) while the
    // application asked for none (_MOTIF_WM_HINTS) or announced margins: it draws its own title bar.
    bool drawsOwnTitleBar = false;
    // The X window whose contents are captured: the manager's frame when it reports one,
    // otherwise the window itself.
    uint32_t captureTarget = 0;
    std::string title;                // _NET_WM_NAME, else WM_NAME
    // The owning application: the class part of WM_CLASS; none for a window without WM_CLASS.
    std::optional<std::string> applicationName;
    std::optional<int32_t> processID; // _NET_WM_PID
    bool isOnScreen = false;          // mapped and viewable
    // A normal top-level window of its application: transient for no other window, and of the
    // normal type (_NET_WM_WINDOW_TYPE absent, or listing _NET_WM_WINDOW_TYPE_NORMAL first).
    // Dialogs, prompts, splashes and palettes are not.
    bool isMainWindow = true;
    // A dialog: _NET_WM_WINDOW_TYPE_DIALOG among its types, or modal (_NET_WM_STATE_MODAL).
    // Palettes, toolbars, utility windows and splash screens are not.
    bool isDialog = false;
    // Modal (_NET_WM_STATE_MODAL): it holds its application's other windows back until answered.
    bool isModal = false;
    // The window it is transient for (WM_TRANSIENT_FOR); 0 for none.
    uint32_t transientFor = 0;

    // The window with that id on $DISPLAY; none when there is no such window (or the display
    // cannot be opened).
    static std::optional<CaptureWindow> find(uint32_t windowID);

    // The managed application windows that are on screen, front to back (the window manager's
    // stacking list). Empty without a display or an EWMH window manager.
    static std::vector<CaptureWindow> onScreenWindows();

    // The windows a recording may be offered, front to back: on-screen managed windows except
    // the desktop (_NET_WM_WINDOW_TYPE_DESKTOP). Unlike onScreenWindows(), a display or root
    // window that cannot be read throws X11Error, so callers can tell "no permission" from "no
    // windows".
    static std::vector<CaptureWindow> shareableWindows();
};

} // namespace movlark
