// `movlark-dev sim-window --geometry X,Y,W,H [--shot WxH] [--zoom Z] [--at X,Y]`: a pretend Simulator window
// for tap and calibration checks, painted by a process other than the one that captures it. Maps a window
// showing the fake device's screen (FakeSimulatorScreen, the fake driver's size unless --shot) at zoom Z
// (default: the largest of 0.05 steps that fits) with its top-left at X,Y inside the window (default:
// centred), prints the window id (decimal) once it is on screen, and stays until killed. The picture is the
// window's background, so the server repaints it and a resize keeps it.
#include "CaptureCommandSupport.hpp"

#include "Platform/X11Connection.hpp"
#include "TestDoubles/FakeSimulatorDriver.hpp"
#include "TestDoubles/FakeSimulatorScreen.hpp"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

std::atomic<bool> gQuit{false};
void onSignal(int) {
    gQuit = true;
}

// Uploads a BGRA picture into a new pixmap of the root depth, in strips that fit one request.
xcb_pixmap_t makePixmap(X11Connection& x, const Image& picture) {
    xcb_connection_t* c = x.get();
    if (x.screen().root_depth != 24 && x.screen().root_depth != 32)
        throw std::runtime_error("sim-window needs a 24- or 32-bit visual");
    xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, x.screen().root_depth, pixmap, x.root(), static_cast<uint16_t>(picture.width()),
                      static_cast<uint16_t>(picture.height()));
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    const std::size_t maxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4 - 64;
    const int rowsPerStrip = std::max<int>(1, static_cast<int>(maxBytes / picture.bytesPerRow()));
    for (int y = 0; y < picture.height(); y += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, picture.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<uint16_t>(picture.width()),
                      static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, x.screen().root_depth,
                      static_cast<uint32_t>(rows * picture.bytesPerRow()), picture.row(y));
    }
    xcb_free_gc(c, gc);
    return pixmap;
}

int runSimWindow(const Args& args) {
    const Rect geometry = parseRect(args.required("geometry"), "--geometry");
    const FakeSimulatorDriver::Options device;
    const auto [shotWidth, shotHeight] =
        args.option("shot") ? args.size("shot") : std::pair{device.screenWidth, device.screenHeight};
    const int width = static_cast<int>(geometry.width), height = static_cast<int>(geometry.height);
    double zoom = args.numberOr("zoom", 0);
    if (zoom <= 0) {
        zoom = 0.05;
        while (shotWidth * (zoom + 0.05) <= width - 40 && shotHeight * (zoom + 0.05) <= height - 60)
            zoom += 0.05;
    }
    Point at{(width - shotWidth * zoom) / 2, (height - shotHeight * zoom) / 2};
    if (auto text = args.option("at")) {
        auto parts = parseNumbers(*text, "--at", "X,Y");
        if (parts.size() != 2) throw UsageError("--at takes X,Y, not '" + *text + "'");
        at = {parts[0], parts[1]};
    }
    const Image picture =
        FakeSimulatorScreen::windowPicture(FakeSimulatorScreen::devicePicture(shotWidth, shotHeight, 0),
                                           width, height, {at.x, at.y, shotWidth * zoom, shotHeight * zoom});
    if (!picture) throw std::runtime_error("could not draw the window picture");

    ::signal(SIGTERM, onSignal);
    ::signal(SIGINT, onSignal);
    X11Connection x;
    xcb_connection_t* c = x.get();
    const xcb_pixmap_t pixmap = makePixmap(x, picture);
    xcb_window_t window = xcb_generate_id(c);
    uint32_t values[] = {pixmap, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), static_cast<int16_t>(geometry.x),
                      static_cast<int16_t>(geometry.y), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen().root_visual,
                      XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    const std::string title = "Fake Simulator";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    const char wmClass[] = "movlark-sim-window\0MovlarkSimWindow";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof wmClass, wmClass);
    // WM_SIZE_HINTS: USPosition | USSize, so the window manager keeps the requested place.
    uint32_t hints[18] = {1 | 2, static_cast<uint32_t>(static_cast<int32_t>(geometry.x)),
                          static_cast<uint32_t>(static_cast<int32_t>(geometry.y)),
                          static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                        32, 18, hints);
    xcb_map_window(c, window);
    xcb_flush(c);

    bool announced = false;
    while (!gQuit && !xcb_connection_has_error(c)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_EXPOSE && !announced) {
                std::cout << window << std::endl;
                announced = true;
            }
            std::free(event);
        }
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, 20);
    }
    xcb_free_pixmap(c, pixmap);
    return 0;
}

const Registration registration(
    {"sim-window", "sim-window --geometry X,Y,W,H [--shot WxH] [--zoom Z] [--at X,Y]", {}, runSimWindow});

} // namespace
} // namespace movlark::dev
