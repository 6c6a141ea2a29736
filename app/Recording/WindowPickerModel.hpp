#pragma once

#include "Capture/CaptureWindow.hpp"
#include "Recording/ScreenCoordinates.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// What the window picker offers and which window is under the pointer. Pointer positions are
// the picker's view coordinates (y up); window frames are X root rectangles, converted through
// the screen's coordinates. Main thread only.
class WindowPickerModel {
public:
    // Whether a window belongs to this application.
    using IsOwn = std::function<bool(const CaptureWindow&)>;

    explicit WindowPickerModel(ScreenCoordinates coordinates) : coordinates_(coordinates) {}

    // Keeps, in the given (front to back) order, the windows that are not ours and have an
    // area; the hover is cleared.
    void setWindows(const std::vector<CaptureWindow>& windows, const IsOwn& isOwn);
    const std::vector<CaptureWindow>& windows() const { return windows_; }

    // The first listed window whose frame holds the point, edges included.
    std::optional<CaptureWindow> windowAtPoint(Point view) const;
    // Updates the hover; true when it changed (a redraw is due).
    bool mouseMoved(Point view);
    const std::optional<CaptureWindow>& hoveredWindow() const { return hovered_; }
    // The window a click at the point picks, if any.
    std::optional<CaptureWindow> click(Point view) const { return windowAtPoint(view); }

    // A window's frame in view coordinates.
    Rect viewRect(const CaptureWindow& window) const { return coordinates_.rootToView(window.frame); }
    const ScreenCoordinates& coordinates() const { return coordinates_; }

    // "application — title", either part alone, or "Window" without both.
    static std::string labelText(const CaptureWindow& window);
    // Ours by X resource range or registration, or by _NET_WM_PID being this process.
    static bool isOwnWindow(const CaptureWindow& window);

private:
    ScreenCoordinates coordinates_;
    std::vector<CaptureWindow> windows_;
    std::optional<CaptureWindow> hovered_;
};

} // namespace movlark
