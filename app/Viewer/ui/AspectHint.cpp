/*
 * Reads the window's size hints from the X server, changes the aspect fields and writes the whole
 * property back. The read comes first because the write replaces the property, and the other hints
 * would be lost without it. It keeps no state, so each call starts from the hints then in force.
 */
#include "Viewer/ui/AspectHint.hpp"

#include "Shell/ui/ToolkitConnection.hpp"
#include "Platform/X11Connection.hpp"

#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace movlark::AspectHint {

namespace {
// WM_SIZE_HINTS: 18 CARD32 fields; flags first, the aspect pairs at 11…14.
constexpr uint32_t kPAspect = 1u << 7;
constexpr std::size_t kFieldCount = 18;
} // namespace

void apply(QWidget* window, int width, int height) {
    if (!window || width <= 0 || height <= 0) return;
    xcb_connection_t* connection = toolkitConnection();
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window->winId());

    // Zeros remain in whatever the reply does not fill, and in all fields when there is no reply.
    std::array<uint32_t, kFieldCount> hints{};
    xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kFieldCount);
    if (auto reply = fetchReply(connection, xcb_get_property_reply, cookie)) {
        const int length = xcb_get_property_value_length(reply.get());
        // A negative length copies nothing, and a longer property stops at the array's 72 bytes.
        std::memcpy(hints.data(), xcb_get_property_value(reply.get()),
                    std::min<std::size_t>(static_cast<std::size_t>(std::max(0, length)), sizeof hints));
    }
    hints[0] |= kPAspect;
    // The smallest and largest aspect get the same ratio, which leaves one shape.
    hints[11] = hints[13] = static_cast<uint32_t>(width);
    hints[12] = hints[14] = static_cast<uint32_t>(height);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, kFieldCount, hints.data());
    // xcb queues requests, so without the flush the change could wait unsent.
    xcb_flush(connection);
}

} // namespace movlark::AspectHint
