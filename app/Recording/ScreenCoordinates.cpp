/*
 * Shifts points and rectangles between the view, local and root spaces of one screen, using the
 * frame and root origin copied at construction. Conversions between view and local also flip y
 * about the frame's height, while root and local differ by a shift alone. Each rectangle is
 * standardized first, so that the later arithmetic starts from its minimum corner.
 */
#include "Recording/ScreenCoordinates.hpp"

#include <utility>

namespace movlark {

ScreenCoordinates::ScreenCoordinates(const RecordingScreen& screen)
    : frame_(screen.frame), rootOrigin_(screen.rootOrigin) {}

Point ScreenCoordinates::viewToLocal(Point view) const {
    return {view.x - frame_.x, frame_.height - (view.y - frame_.y)};
}

Rect ScreenCoordinates::viewToLocal(Rect view) const {
    Rect r = view.standardized();
    // The view origin is the bottom edge, so the height comes off as well to reach the top. With a
    // frame of (1920, 0, 1920, 1080), view (2020, 100, 300, 200) gives local (100, 780, 300, 200).
    return {r.x - frame_.x, frame_.height - (r.y - frame_.y) - r.height, r.width, r.height};
}

Point ScreenCoordinates::localToView(Point local) const {
    return {local.x + frame_.x, frame_.y + frame_.height - local.y};
}

Rect ScreenCoordinates::localToView(Rect local) const {
    Rect r = local.standardized();
    return {r.x + frame_.x, frame_.y + frame_.height - r.y - r.height, r.width, r.height};
}

Point ScreenCoordinates::rootToLocal(Point root) const {
    return {root.x - rootOrigin_.x, root.y - rootOrigin_.y};
}

Rect ScreenCoordinates::rootToLocal(Rect root) const {
    Rect r = root.standardized();
    return {r.x - rootOrigin_.x, r.y - rootOrigin_.y, r.width, r.height};
}

Point ScreenCoordinates::localToRoot(Point local) const {
    return {local.x + rootOrigin_.x, local.y + rootOrigin_.y};
}

Rect ScreenCoordinates::localToRoot(Rect local) const {
    Rect r = local.standardized();
    return {r.x + rootOrigin_.x, r.y + rootOrigin_.y, r.width, r.height};
}

RecordingScreen ScreenCoordinates::screenForDisplay(uint32_t displayID, Rect rootBounds,
                                                    double referenceHeight, std::string name) {
    Rect b = rootBounds.standardized();
    RecordingScreen screen;
    // With a reference height of 1080, a 1280 by 1024 display at root (1920, 0) gets view y 1080 -
    // 0 - 1024 = 56.
    screen.frame = Rect{b.x, referenceHeight - b.y - b.height, b.width, b.height};
    screen.name = std::move(name);
    screen.displayID = displayID;
    screen.rootOrigin = Point{b.x, b.y};
    return screen;
}

} // namespace movlark
