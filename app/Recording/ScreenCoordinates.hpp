#pragma once

#include "Recording/RecordingScreen.hpp"
#include "Types/Geometry.hpp"

#include <cstdint>
#include <string>

namespace movlark {

// The three spaces the capture windows of one screen meet, and the only place that converts
// between them:
//   view  - the overlays' and their models' points: global, y growing upward (the space of
//           RecordingScreen::frame and of SelectionOverlay's rectangles);
//   local - display-local pixels with the origin at the screen's top-left corner, y downward:
//           capture rectangles, the control panel's regions, and the widget coordinates of a
//           window that covers the screen;
//   root  - the X root window's pixels, top-left origin, y downward: window frames
//           (CaptureWindow::frame), display bounds and Qt's global positions.
// Points and pixels are one to one: the overlays are not scaled on X11. Each conversion
// subtracts (or adds) the screen's origin exactly once, so it is right on any display, not
// only on one at the origin.
class ScreenCoordinates {
public:
    explicit ScreenCoordinates(const RecordingScreen& screen);

    // The screen's frame in view space and its top-left corner in root space.
    const Rect& frame() const { return frame_; }
    Point rootOrigin() const { return rootOrigin_; }
    // The screen in local space: (0, 0, width, height).
    Rect localBounds() const { return {0, 0, frame_.width, frame_.height}; }

    Point viewToLocal(Point view) const;
    Rect viewToLocal(Rect view) const;
    Point localToView(Point local) const;
    Rect localToView(Rect local) const;

    Point rootToLocal(Point root) const;
    Rect rootToLocal(Rect root) const;
    Point localToRoot(Point local) const;
    Rect localToRoot(Rect local) const;

    Point rootToView(Point root) const { return localToView(rootToLocal(root)); }
    Rect rootToView(Rect root) const { return localToView(rootToLocal(root)); }
    Point viewToRoot(Point view) const { return localToRoot(viewToLocal(view)); }
    Rect viewToRoot(Rect view) const { return localToRoot(viewToLocal(view)); }

    // A display (its bounds in root space) as a RecordingScreen: the view space flips y about
    // `referenceHeight`, the main display's height, so the main display at the root origin
    // has its view frame at (0, 0).
    static RecordingScreen screenForDisplay(uint32_t displayID, Rect rootBounds, double referenceHeight,
                                            std::string name);

private:
    Rect frame_;
    Point rootOrigin_;
};

} // namespace movlark
