/*
 * Answers two yes-or-no permission questions by attempting the operation itself: reading a pixel
 * of the X root window, and connecting to the accessibility bus. Both calls block, and a failed
 * step gives false, so a missing display or bus looks the same as a refusal. Connections and
 * replies sit in owning pointers, which release them on the early returns.
 */
#include "Platform/SystemPermissionProbe.hpp"

#include "Platform/PrivateDBus.hpp"
#include "Platform/SessionBus.hpp"

#include <dbus/dbus.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace movlark {

namespace {

struct XcbDisconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
// One D-Bus round trip may not hold the caller longer than this.
constexpr int kDBusTimeoutMs = 2000;

} // namespace

bool SystemPermissionProbe::screenRecordingGranted() {
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, XcbDisconnect> connection(xcb_connect(nullptr, &screenNumber));
    // xcb_connect hands back a connection object even when connecting fails, so the error query is
    // what detects a missing display.
    if (!connection || xcb_connection_has_error(connection.get())) return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // The iterator starts at screen 0, so a screenNumber of 1 takes one step.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) return false;
    xcb_window_t root = screens.data->root;
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_image_reply_t, FreeReply> image(xcb_get_image_reply(
        connection.get(), xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u),
        &error));
    // xcb allocates the error with malloc and leaves freeing it to the caller.
    std::unique_ptr<xcb_generic_error_t, FreeReply> ownedError(error);
    return image && !ownedError;
}

bool SystemPermissionProbe::accessibilityTrusted() {
    std::string address = sessionBusAddress();
    if (address.empty()) return false;
    auto session = openPrivateBus(address);
    if (!session) return false;

    DBusMessagePtr call(
        dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (!call) return false;
    DBusError error;
    dbus_error_init(&error);
    DBusMessagePtr reply(
        dbus_connection_send_with_reply_and_block(session.get(), call.get(), kDBusTimeoutMs, &error));
    if (!reply) {
        dbus_error_free(&error);
        return false;
    }
    // Will point into the reply's own memory, so the reply must outlive its use.
    const char* accessibilityAddress = nullptr;
    if (!dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &accessibilityAddress,
                               DBUS_TYPE_INVALID) ||
        !accessibilityAddress || !*accessibilityAddress) {
        dbus_error_free(&error);
        return false;
    }
    return openPrivateBus(accessibilityAddress) != nullptr;
}

} // namespace movlark
