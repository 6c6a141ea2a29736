#include "Driving/FirstPaint.hpp"

#include "Foundation/CurrentTask.hpp"
#include "Platform/X11Connection.hpp"

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace movlark {

namespace {

// How often a wait looks at the current task's cancellation while the server is silent.
constexpr auto kCancellationPoll = std::chrono::milliseconds(50);

// Whether the window shows one colour all over, as a window does that its application has not
// drawn into yet; none when its pixels cannot be read (not viewable yet) or their layout is one
// we do not take apart.
// `area` (window coordinates, clipped to the window) narrows the look to a part of it.
std::optional<bool> oneColourIn(X11Connection& x, xcb_window_t window,
                                   std::optional<xcb_rectangle_t> area = std::nullopt) {
    xcb_connection_t* c = x.get();
    auto whole = fetchReply(c, xcb_get_geometry_reply, xcb_get_geometry(c, window));
    if (!whole || whole->width == 0 || whole->height == 0) return std::nullopt;
    xcb_rectangle_t part{0, 0, whole->width, whole->height};
    if (area) {
        const int left = std::clamp<int>(area->x, 0, whole->width), top = std::clamp<int>(area->y, 0, whole->height);
        const int right = std::clamp<int>(area->x + int(area->width), 0, whole->width);
        const int bottom = std::clamp<int>(area->y + int(area->height), 0, whole->height);
        if (right <= left || bottom <= top) return std::nullopt;
        part = {int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
    }
    auto image = fetchReply(c, xcb_get_image_reply,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, part.x, part.y, part.width,
                                          part.height, ~0u));
    if (!image) return std::nullopt;

    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_format_t* format = nullptr;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == image->depth) format = it.data;
    if (!format || format->bits_per_pixel % 8 != 0 || format->scanline_pad % 8 != 0 || format->scanline_pad == 0)
        return std::nullopt;
    const std::size_t bytesPerPixel = format->bits_per_pixel / 8;
    const std::size_t padBits = format->scanline_pad;
    const std::size_t stride = (part.width * std::size_t(format->bits_per_pixel) + padBits - 1) / padBits *
                               padBits / 8;
    if (std::size_t(xcb_get_image_data_length(image.get())) < stride * part.height) return std::nullopt;
    // A depth-24 pixel in 32 bits carries one byte that means nothing, and may hold anything.
    std::optional<std::size_t> unused;
    if (bytesPerPixel == 4 && image->depth < 32)
        unused = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST ? 3 : 0;

    const uint8_t* data = xcb_get_image_data(image.get());
    for (std::size_t y = 0; y < part.height; ++y) {
        const uint8_t* row = data + y * stride;
        for (std::size_t offset = 0; offset < part.width * bytesPerPixel; offset += bytesPerPixel)
            for (std::size_t byte = 0; byte < bytesPerPixel; ++byte)
                if (byte != unused && row[offset + byte] != data[byte]) return false;
    }
    return true;
}

} // namespace

std::optional<bool> FirstPaint::showsOneColour(uint32_t windowID, const Rect& screenArea) {
    X11Connection x;
    xcb_connection_t* c = x.get();
    auto origin = fetchReply(c, xcb_translate_coordinates_reply,
                             xcb_translate_coordinates(c, windowID, x.root(), 0, 0));
    if (!origin) return std::nullopt;
    const double left = screenArea.x - origin->dst_x, top = screenArea.y - origin->dst_y;
    if (!(screenArea.width >= 1 && screenArea.height >= 1 && left > -32768 && top > -32768 && left < 32768 &&
          top < 32768 && screenArea.width < 65536 && screenArea.height < 65536))
        return std::nullopt;
    return oneColourIn(
        x, windowID,
        xcb_rectangle_t{int16_t(left), int16_t(top), uint16_t(screenArea.width), uint16_t(screenArea.height)});
}

bool FirstPaint::wait(uint32_t windowID, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    X11Connection x;
    xcb_connection_t* c = x.get();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_damage_id);
    if (!extension || !extension->present) throw X11Error("the X server offers no Damage extension");
    requireReply(c, xcb_damage_query_version_reply,
                 xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
                 "Damage QueryVersion");
    const uint8_t damageNotify = extension->first_event + XCB_DAMAGE_NOTIFY;

    // Told when the window is destroyed, so that a window that goes away ends the wait.
    const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, windowID, XCB_CW_EVENT_MASK, &structure));
    if (error) {
        std::free(error);
        return false; // the window is gone already
    }
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    error = xcb_request_check(
        c, xcb_damage_create_checked(c, damage, windowID, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES));
    if (error) {
        std::free(error);
        return false;
    }

    // Reads what the server has sent; true once the window has been drawn into, false once it is gone.
    auto drain = [&]() -> std::optional<bool> {
        std::optional<bool> outcome;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7F;
            if (type == damageNotify &&
                reinterpret_cast<xcb_damage_notify_event_t*>(event)->damage == damage && !outcome)
                outcome = true;
            else if (type == XCB_DESTROY_NOTIFY &&
                     reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == windowID)
                outcome = false;
            std::free(event);
        }
        return outcome;
    };

    // Creating the damage object reports the whole window as damaged once: everything sent
    // before this round trip tells nothing about drawing. What was drawn before shows in the
    // pixels read after it; what is drawn after it is reported.
    x.sync();
    if (drain() == false) return false;
    if (oneColourIn(x, windowID) == false) {
        xcb_damage_destroy(c, damage);
        xcb_flush(c);
        return true;
    }

    pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        if (std::optional<bool> outcome = drain()) {
            xcb_damage_destroy(c, damage);
            xcb_flush(c);
            return *outcome;
        }
        x.throwIfBroken();
        CurrentTask::checkCancelled();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        ::poll(&descriptor, 1, int(std::min(left, kCancellationPoll).count()) + 1);
    }
}

} // namespace movlark
