// `movlark-dev test-window --color R,G,B --geometry X,Y,W,H [--blink HZ] [--animate HZ]
// [--override-redirect] [--title T] [--paint-delay MS]`: a window for capture tests, painted by
// another process than the one recording. Maps an X window filled with the colour, prints its id
// (decimal) on standard output once it is on screen, and keeps painting until it is killed.
// --blink alternates the colour with its inverse HZ times a second; --animate moves a white bar
// across it HZ times a second (every frame differs); --override-redirect places it exactly, past
// the window manager. --paint-delay makes it an application slow to repaint: no background the
// server paints, and each exposure painted MS milliseconds after it arrives.
#include "CaptureCommandSupport.hpp"

#include "Platform/X11Connection.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <optional>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

std::atomic<bool> gQuit{false};
void onSignal(int) {
    gQuit = true;
}

uint32_t parseColor(const std::string& text) {
    std::vector<double> parts = parseNumbers(text, "--color", "R,G,B");
    if (parts.size() != 3) throw UsageError("--color takes R,G,B, not '" + text + "'");
    for (double v : parts)
        if (v < 0 || v > 255) throw UsageError("--color takes R,G,B from 0 to 255");
    return (static_cast<uint32_t>(parts[0]) << 16) | (static_cast<uint32_t>(parts[1]) << 8) |
           static_cast<uint32_t>(parts[2]);
}

int runTestWindow(const Args& args) {
    uint32_t color = parseColor(args.required("color"));
    Rect geometry = parseRect(args.required("geometry"), "--geometry");
    double blinkHz = args.numberOr("blink", 0), animateHz = args.numberOr("animate", 0);
    std::string title = args.optionOr("title", "movlark test window");
    const double paintDelay = args.numberOr("paint-delay", -1);
    if (args.option("paint-delay") && !(paintDelay >= 0 && paintDelay <= 60000))
        throw UsageError("--paint-delay takes milliseconds from 0 to 60000");

    ::signal(SIGTERM, onSignal);
    ::signal(SIGINT, onSignal);
    X11Connection x;
    xcb_connection_t* c = x.get();
    xcb_window_t window = xcb_generate_id(c);
    // Without a background the server paints, what an exposure uncovers keeps the pixels that
    // were there until this program paints.
    uint32_t mask = (paintDelay >= 0 ? XCB_CW_BACK_PIXMAP : XCB_CW_BACK_PIXEL) | XCB_CW_OVERRIDE_REDIRECT |
                    XCB_CW_EVENT_MASK;
    uint32_t values[] = {paintDelay >= 0 ? uint32_t{XCB_BACK_PIXMAP_NONE} : color,
                         args.flag("override-redirect") ? 1u : 0u,
                         XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    auto w = static_cast<uint16_t>(geometry.width), h = static_cast<uint16_t>(geometry.height);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), static_cast<int16_t>(geometry.x),
                      static_cast<int16_t>(geometry.y), w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      x.screen().root_visual, mask, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    uint32_t pid = static_cast<uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    const char wmClass[] = "movlark-test-window\0MovlarkTestWindow";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    // Ask the window manager for exactly this place and size.
    // WM_SIZE_HINTS: flags USPosition | USSize, then x, y, width, height; the rest unused.
    uint32_t hints[18] = {1 | 2, static_cast<uint32_t>(static_cast<int32_t>(geometry.x)),
                          static_cast<uint32_t>(static_cast<int32_t>(geometry.y)), w, h};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, hints);

    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_map_window(c, window);
    xcb_flush(c);

    bool inverted = false;
    int barX = 0;
    auto paint = [&] {
        uint32_t fill = inverted ? (~color & 0xFFFFFF) : color;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &fill);
        xcb_rectangle_t all{0, 0, w, h};
        xcb_poly_fill_rectangle(c, window, gc, 1, &all);
        if (animateHz > 0) {
            uint32_t white = 0xFFFFFF;
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &white);
            xcb_rectangle_t bar{static_cast<int16_t>(barX), 0, 8, h};
            xcb_poly_fill_rectangle(c, window, gc, 1, &bar);
        }
        xcb_flush(c);
    };

    bool announced = false;
    using Clock = std::chrono::steady_clock;
    auto nextBlink = Clock::now(), nextFrame = Clock::now();
    std::optional<Clock::time_point> paintDue;
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(std::max(paintDelay, 0.0)));
    while (!gQuit && !xcb_connection_has_error(c)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            uint8_t type = event->response_type & 0x7F;
            if ((type == XCB_EXPOSE || type == XCB_MAP_NOTIFY) && !paintDue) paintDue = Clock::now() + delay;
            std::free(event);
        }
        auto now = Clock::now();
        if (paintDue && now >= *paintDue) {
            paint();
            paintDue.reset();
            if (!announced) {
                std::cout << window << std::endl;
                announced = true;
            }
        }
        if (blinkHz > 0 && now >= nextBlink) {
            inverted = !inverted;
            paint();
            nextBlink +=
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / blinkHz));
        }
        if (animateHz > 0 && now >= nextFrame) {
            barX = (barX + 8) % std::max(1, int{w});
            paint();
            nextFrame +=
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / animateHz));
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, 2);
    }
    return 0;
}

Registration registration({"test-window",
                           "test-window --color R,G,B --geometry X,Y,W,H [--blink HZ] [--animate HZ] "
                           "[--override-redirect] [--title T] [--paint-delay MS]",
                           {"override-redirect"},
                           runTestWindow});

} // namespace
} // namespace movlark::dev
