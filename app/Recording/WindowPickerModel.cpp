/*
 * Narrows a window list to the windows that can be picked and tests pointer positions against it.
 * Hover and click both go through the same front-to-back search, so the highlighted window is the
 * one a click at that point picks. The list is a snapshot that changes only when a new one is set.
 */
#include "Recording/WindowPickerModel.hpp"

#include "Platform/OwnWindows.hpp"

#include <unistd.h>

namespace movlark {

void WindowPickerModel::setWindows(const std::vector<CaptureWindow>& windows, const IsOwn& isOwn) {
    windows_.clear();
    hovered_.reset();
    for (const CaptureWindow& window : windows) {
        // The negated comparison drops a NaN size as well as zero and negative ones.
        if (!(window.frame.width > 0) || !(window.frame.height > 0)) continue;
        if (isOwn && isOwn(window)) continue;
        windows_.push_back(window);
    }
}

std::optional<CaptureWindow> WindowPickerModel::windowAtPoint(Point view) const {
    const Point p = coordinates_.viewToRoot(view);
    for (const CaptureWindow& window : windows_) {
        const Rect f = window.frame.standardized();
        if (f.minX() <= p.x && p.x <= f.maxX() && f.minY() <= p.y && p.y <= f.maxY()) return window;
    }
    return std::nullopt;
}

bool WindowPickerModel::mouseMoved(Point view) {
    std::optional<CaptureWindow> found = windowAtPoint(view);
    if (!found && !hovered_) return false;
    // Windows are compared by id alone, so moving about inside one window asks for no redraw.
    if (found && hovered_ && found->windowID == hovered_->windowID) return false;
    hovered_ = std::move(found);
    return true;
}

std::string WindowPickerModel::labelText(const CaptureWindow& window) {
    std::string text;
    if (window.applicationName && !window.applicationName->empty()) text = *window.applicationName;
    if (!window.title.empty()) text += (text.empty() ? "" : " \u2014 ") + window.title;
    return text.empty() ? "Window" : text;
}

bool WindowPickerModel::isOwnWindow(const CaptureWindow& window) {
    if (OwnWindows::isOwnWindowID(window.windowID) || OwnWindows::isOwnWindowID(window.captureTarget))
        return true;
    return window.processID && *window.processID == static_cast<int32_t>(getpid());
}

} // namespace movlark
