#pragma once

#include "Platform/X11Connection.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace movlark {

// A rectangle of whole pixels in X coordinates (root or window-pixmap space).
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    PixelRect intersection(const PixelRect& other) const;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Grabbed pixels: rows of 32-bit BGRA (X's ZPixmap at 32 bits per pixel, least significant
// byte first). `opaque` says the fourth byte means nothing (a depth-24 drawable) and must be read
// as 255; otherwise it is premultiplied alpha. Points into memory of the grabber and stays valid
// until its next grab.
struct PixelView {
    uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    bool opaque = true;
};

// Reads pixels from the X server for one capture thread: MIT-SHM GetImage into a shared segment
// when the server offers it (a plain GetImage otherwise), the pointer from XFixes, and window
// contents through Composite window pixmaps.
//
// The screen is read directly unless a window of this process (OwnWindows, or _NET_WM_PID equal
// to our pid) intersects the area; then the frame is composed from the Composite pixmaps of the
// other top-level windows in stacking order, over the root's background pixmap (or black), so
// our own windows never show. Composite redirection (automatic) is asked for the first time it
// is needed and lasts as long as the connection; that first frame waits (a moment at most) for
// the other windows to repaint the pixmaps the server seeded from the screen, our windows in it.
//
// Not thread-safe: one grabber belongs to one thread. Throws X11Error when a request fails.
class X11Grabber {
public:
    // Checks the pixel format and sets up shared memory. Throws X11Error when the screen's pixel
    // format is not 32 bits per pixel, least significant byte first.
    explicit X11Grabber(X11Connection& connection);
    ~X11Grabber();
    X11Grabber(const X11Grabber&) = delete;
    X11Grabber& operator=(const X11Grabber&) = delete;

    // `area` of the screen in root pixels, without this process's windows. Parts outside the
    // root are black.
    PixelView grabScreen(const PixelRect& area);

    // `area` of the window's own contents (its Composite pixmap: border included, origin at the
    // outer top-left corner), whatever covers it; parts outside the window are black. With no
    // area, the whole window. Throws X11Error when the window is gone or not viewable.
    PixelView grabWindow(xcb_window_t window, const PixelRect* area = nullptr);

    // Draws the pointer over `view`, whose top-left pixel is at (originX, originY) in root
    // coordinates. Does nothing without XFixes.
    void drawCursor(PixelView& view, int originX, int originY);

    bool usesSharedMemory() const { return shmSegment_ != 0; }
    bool canComposeWithoutOwnWindows() const { return hasComposite_; }
    // True when the last grabScreen composed the frame to leave our windows out.
    bool lastGrabWasComposed() const { return lastComposed_; }

private:
    struct TopLevel {
        xcb_window_t window = 0;
        PixelRect outer; // root coordinates, border included
        uint8_t depth = 0;
    };

    PixelView getImage(xcb_drawable_t drawable, const PixelRect& rect);
    void ensureSharedMemory(std::size_t bytes);
    void releaseSharedMemory();
    void drainEvents();
    void forgetTopLevel(const xcb_generic_event_t* event);

    std::vector<TopLevel> viewableTopLevels(bool onlyIfOwnIntersects, const PixelRect& area,
                                            bool& ownIntersects);
    bool isOwnTopLevel(xcb_window_t window);
    bool windowHasOurPid(xcb_window_t window);
    void redirectSubwindowsOnce(const PixelRect& area, const std::vector<TopLevel>& others);
    void awaitRepaints(const std::vector<uint32_t>& damages);
    bool compositingManagerRuns();
    void redirectWindowOnce(xcb_window_t window);
    PixelView compose(const PixelRect& area, const std::vector<TopLevel>& windows);
    void fillRootBackground(const PixelRect& area, std::vector<uint8_t>& out);
    PixelView placeInBlack(const PixelView& part, const PixelRect& partRect, const PixelRect& area);

    X11Connection& x_;
    xcb_connection_t* c_;
    bool hasComposite_ = false;
    bool hasXFixes_ = false;
    bool hasDamage_ = false;
    uint8_t damageNotify_ = 0; // the Damage extension's notify event code
    bool subwindowsRedirected_ = false;
    bool lastComposed_ = false;
    std::set<xcb_window_t> redirectedWindows_;
    struct TopLevelState {
        bool viewable = false;
        bool own = false; // only worked out for viewable windows
    };
    std::map<xcb_window_t, TopLevelState> topLevels_;
    xcb_atom_t netWmPid_ = XCB_ATOM_NONE;

    uint32_t shmSegment_ = 0;
    uint8_t* shmData_ = nullptr;
    std::size_t shmSize_ = 0;
    bool shmFailed_ = false;
    XcbReply<xcb_get_image_reply_t> plainReply_; // backs the view when not using shared memory

    std::vector<uint8_t> scratch_; // composed or padded frames
};

} // namespace movlark
