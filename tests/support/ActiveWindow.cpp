#include "support/ActiveWindow.hpp"

#include "Platform/X11Connection.hpp"
#include "support/Eventually.hpp"

#include <chrono>
#include <thread>

namespace movlark::test {

using namespace std::chrono_literals;

std::optional<uint32_t> activeWindow() {
    X11Connection x;
    auto reply = fetchReply(
        x.get(), xcb_get_property_reply,
        xcb_get_property(x.get(), 0, x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1));
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return std::nullopt;
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
}

bool activateWindow(uint32_t window) {
    X11Connection x;
    const auto request = [&] {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = x.atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2;
        x.check(
            xcb_send_event_checked(x.get(), 0, x.root(),
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&message)),
            "activate");
    };
    return eventually(
        [&] {
            if (activeWindow() == window) return true;
            request();
            std::this_thread::sleep_for(200ms);
            return activeWindow() == window;
        },
        20s);
}

} // namespace movlark::test
