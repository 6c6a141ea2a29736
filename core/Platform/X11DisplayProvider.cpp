/*
 * Asks the X server for its monitors through RandR and falls back to the whole root window when
 * that yields none. Both public methods run the same query on a fresh connection and keep one half
 * of the result, so nothing is cached and two successive calls can see different layouts.
 */
#include "Platform/X11DisplayProvider.hpp"

#include "Platform/X11Connection.hpp"

#include <xcb/randr.h>

namespace movlark {

namespace {

struct Monitors {
    std::vector<DisplayInfo> displays;
    std::optional<uint32_t> mainID;
};

DisplayInfo displayOf(uint32_t id, int x, int y, int width, int height) {
    DisplayInfo info;
    info.id = id;
    info.bounds = Rect{double(x), double(y), double(width), double(height)};
    info.modeWidth = width;
    info.modePixelWidth = width;
    return info;
}

Monitors queryMonitors() {
    Monitors result;
    // Only opening the connection can throw here, before anything is added, so the caught case
    // returns an empty list and no main id.
    try {
        X11Connection x;
        xcb_connection_t* c = x.get();
        bool haveMonitors = false;
        if (x.hasExtension(&xcb_randr_id)) {
            auto version = fetchReply(c, xcb_randr_query_version_reply, xcb_randr_query_version(c, 1, 5));
            // Monitor queries arrived in RandR 1.5: a server answering 1.4 takes the root window
            // fallback, while 2.0 passes on its major version alone.
            if (version && (version->major_version > 1 || version->minor_version >= 5)) {
                auto monitors =
                    fetchReply(c, xcb_randr_get_monitors_reply, xcb_randr_get_monitors(c, x.root(), 1));
                if (monitors) {
                    std::optional<uint32_t> primary, atOrigin;
                    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                         xcb_randr_monitor_info_next(&it)) {
                        const xcb_randr_monitor_info_t* m = it.data;
                        if (m->width == 0 || m->height == 0) continue;
                        result.displays.push_back(displayOf(m->name, m->x, m->y, m->width, m->height));
                        // The first match wins for both candidates. With no primary and monitors
                        // at x 1920 and x 0, both at y 0, the second listed becomes the main one.
                        if (m->primary && !primary) primary = m->name;
                        if (m->x == 0 && m->y == 0 && !atOrigin) atOrigin = m->name;
                    }
                    haveMonitors = !result.displays.empty();
                    if (haveMonitors)
                        result.mainID = primary ? primary : atOrigin ? atOrigin : result.displays[0].id;
                }
            }
        }
        // Also reached when the monitor request fails or each monitor listed has a zero width or
        // height.
        if (!haveMonitors) {
            const xcb_screen_t& s = x.screen();
            result.displays.push_back(displayOf(s.root, 0, 0, s.width_in_pixels, s.height_in_pixels));
            result.mainID = s.root;
        }
    } catch (const X11Error&) {
        // No display: no displays.
    }
    return result;
}

} // namespace

std::vector<DisplayInfo> X11DisplayProvider::activeDisplays() {
    return queryMonitors().displays;
}

std::optional<uint32_t> X11DisplayProvider::mainDisplayID() {
    return queryMonitors().mainID;
}

} // namespace movlark
