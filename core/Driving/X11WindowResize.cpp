#include "Driving/X11WindowManager.hpp"

#include "Capture/CaptureWindow.hpp"
#include "Driving/EWMHWindows.hpp"
#include "Platform/ScriptText.hpp"
#include "Platform/X11Connection.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace movlark {

namespace {

// How long a window manager gets to act on a resize request.
constexpr auto kResizeWait = std::chrono::milliseconds(1000);

} // namespace

using namespace ewmh;

void X11WindowManager::resizeWindow(const std::string& appName, int64_t width, int64_t height) {
    const WindowMatch match = findWindow(appName);
    const std::string key = scripttext::lowercased(appName);
    const bool toOrigin = key == "terminal" || key == "finder";

    X11Connection x;
    // The size asked for is the whole frame's; the request carries the client's.
    std::vector<uint32_t> extents =
        cardinals(property(x, match.windowID, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4));
    if (extents.size() != 4) extents = {0, 0, 0, 0};
    auto clientSize = [](int64_t frame, int64_t decoration) {
        return static_cast<uint32_t>(std::clamp<int64_t>(frame - decoration, 1, 32767));
    };
    const uint32_t clientWidth = clientSize(width, int64_t(extents[0]) + extents[1]);
    const uint32_t clientHeight = clientSize(height, int64_t(extents[2]) + extents[3]);

    constexpr uint32_t kNorthWestGravity = 1;
    uint32_t flags = kNorthWestGravity | (1u << 10) | (1u << 11) | (kSourcePager << 12);
    if (toOrigin) flags |= (1u << 8) | (1u << 9);
    sendRootMessage(x, match.windowID, "_NET_MOVERESIZE_WINDOW", {flags, 0, 0, clientWidth, clientHeight});

    // The window manager acts asynchronously; give it a moment so that the next lookup sees the
    // new frame.
    waitUntil(
        [&] {
            auto now = CaptureWindow::find(match.windowID);
            if (!now) return true;
            bool sized = now->frame.width == double(clientWidth + extents[0] + extents[1]) &&
                         now->frame.height == double(clientHeight + extents[2] + extents[3]);
            bool placed = !toOrigin || (now->frame.x == 0 && now->frame.y == 0);
            return sized && placed;
        },
        kResizeWait);
}

} // namespace movlark
