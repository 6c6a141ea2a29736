#include "Platform/X11Grabber.hpp"

#include "Platform/Log.hpp"
#include "Platform/OwnWindows.hpp"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace movlark {

PixelRect PixelRect::intersection(const PixelRect& other) const {
    int x0 = std::max(x, other.x), y0 = std::max(y, other.y);
    int x1 = std::min(x + width, other.x + other.width), y1 = std::min(y + height, other.y + other.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

constexpr uint32_t kAlphaOpaque = 0xFF000000u;
// How long the first composed frame waits for the other windows to repaint: an owner that takes
// longer (a program that hangs) is not waited for.
constexpr auto kRepaintPatience = std::chrono::milliseconds(400);

// Copies one row of `count` pixels, premultiplied source over destination.
void blendRow(const uint32_t* src, uint32_t* dst, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t s = src[i];
        uint32_t a = s >> 24;
        if (a == 255) {
            dst[i] = s;
        } else if (a != 0) {
            uint32_t d = dst[i], inv = 255 - a, out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                uint32_t v = sc + (dc * inv + 127) / 255;
                out |= std::min<uint32_t>(v, 255) << shift;
            }
            dst[i] = out;
        }
    }
}

void copyRowOpaque(const uint32_t* src, uint32_t* dst, int count) {
    for (int i = 0; i < count; ++i)
        dst[i] = src[i] | kAlphaOpaque;
}

} // namespace

X11Grabber::X11Grabber(X11Connection& connection) : x_(connection), c_(connection.get()) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        throw X11Error("the X server's image byte order is not supported for capture");
    bool found = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == x_.screen().root_depth) found = it.data->bits_per_pixel == 32;
    if (!found)
        throw X11Error("the X screen's depth " + std::to_string(x_.screen().root_depth) +
                       " is not stored at 32 bits per pixel; capture needs a 24- or 32-bit screen");

    if (x_.hasExtension(&xcb_composite_id)) {
        auto version =
            fetchReply(c_, xcb_composite_query_version_reply, xcb_composite_query_version(c_, 0, 4));
        hasComposite_ = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    if (x_.hasExtension(&xcb_xfixes_id)) {
        // XFixes answers nothing until the client has announced its version.
        auto version = fetchReply(c_, xcb_xfixes_query_version_reply, xcb_xfixes_query_version(c_, 4, 0));
        hasXFixes_ = version && version->major_version >= 1;
    }
    if (!hasComposite_)
        log::warning(
            "MovlarkCore: X11Grabber: the X server has no Composite extension; this program's windows "
            "cannot be left out of recordings and windows cannot be recorded on their own");
    if (hasComposite_ && x_.hasExtension(&xcb_damage_id)) {
        auto version =
            fetchReply(c_, xcb_damage_query_version_reply,
                       xcb_damage_query_version(c_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION));
        if (version) {
            hasDamage_ = true;
            damageNotify_ = xcb_get_extension_data(c_, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
        }
    }
    netWmPid_ = x_.atom("_NET_WM_PID");
    // Map, unmap, reparent and destroy of top-levels keep the ownership cache honest.
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, x_.root(), XCB_CW_EVENT_MASK, &mask);
}

X11Grabber::~X11Grabber() {
    releaseSharedMemory();
}

// ---- shared memory -----------------------------------------------------------------------------

void X11Grabber::releaseSharedMemory() {
    if (shmSegment_) {
        xcb_shm_detach(c_, shmSegment_);
        xcb_flush(c_);
        shmSegment_ = 0;
    }
    if (shmData_) {
        ::munmap(shmData_, shmSize_);
        shmData_ = nullptr;
        shmSize_ = 0;
    }
}

// A memfd segment passed to the server (MIT-SHM 1.2): nothing to clean up if we crash.
void X11Grabber::ensureSharedMemory(std::size_t bytes) {
    if (shmFailed_ || (shmSegment_ && shmSize_ >= bytes)) return;
    releaseSharedMemory();
    if (!x_.hasExtension(&xcb_shm_id)) {
        shmFailed_ = true;
        return;
    }
    auto version = fetchReply(c_, xcb_shm_query_version_reply, xcb_shm_query_version(c_));
    if (!version || (version->major_version == 1 && version->minor_version < 2)) {
        shmFailed_ = true;
        return;
    }
    std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t size = (bytes + page - 1) / page * page;
    int fd = ::memfd_create("movlark-capture", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0) ::close(fd);
        shmFailed_ = true;
        return;
    }
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        shmFailed_ = true;
        return;
    }
    uint32_t segment = xcb_generate_id(c_);
    // libxcb closes the descriptor once it has been sent.
    xcb_void_cookie_t cookie = xcb_shm_attach_fd_checked(c_, segment, fd, 0);
    if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
        std::free(error);
        ::munmap(data, size);
        shmFailed_ = true; // e.g. a remote display: plain GetImage from now on
        return;
    }
    shmSegment_ = segment;
    shmData_ = static_cast<uint8_t*>(data);
    shmSize_ = size;
}

PixelView X11Grabber::getImage(xcb_drawable_t drawable, const PixelRect& rect) {
    std::size_t bytes = static_cast<std::size_t>(rect.width) * static_cast<std::size_t>(rect.height) * 4;
    ensureSharedMemory(bytes);
    PixelView view;
    view.width = rect.width;
    view.height = rect.height;
    view.stride = rect.width * 4;
    if (shmSegment_) {
        auto cookie =
            xcb_shm_get_image(c_, drawable, static_cast<int16_t>(rect.x), static_cast<int16_t>(rect.y),
                              static_cast<uint16_t>(rect.width), static_cast<uint16_t>(rect.height), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, shmSegment_, 0);
        auto reply = requireReply(c_, xcb_shm_get_image_reply, cookie, "MIT-SHM GetImage");
        view.data = shmData_;
        view.opaque = reply->depth != 32;
        return view;
    }
    auto cookie = xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(rect.x),
                                static_cast<int16_t>(rect.y), static_cast<uint16_t>(rect.width),
                                static_cast<uint16_t>(rect.height), ~0u);
    plainReply_ = requireReply(c_, xcb_get_image_reply, cookie, "GetImage");
    if (static_cast<std::size_t>(xcb_get_image_data_length(plainReply_.get())) < bytes)
        throw X11Error("GetImage returned fewer pixels than asked for");
    view.data = xcb_get_image_data(plainReply_.get());
    view.opaque = plainReply_->depth != 32;
    return view;
}

// Errors of requests we sent unchecked (a redirect refused, a pixmap freed twice) arrive as
// events; nobody waits for them, so they are dropped here rather than pile up.
// Structure notifications of the root's children invalidate what we know about a top-level.
void X11Grabber::drainEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        forgetTopLevel(event);
        std::free(event);
    }
}

void X11Grabber::forgetTopLevel(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7F) {
    case XCB_MAP_NOTIFY:
        topLevels_.erase(reinterpret_cast<const xcb_map_notify_event_t*>(event)->window);
        break;
    case XCB_UNMAP_NOTIFY:
        topLevels_.erase(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window);
        break;
    case XCB_DESTROY_NOTIFY:
        topLevels_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        break;
    case XCB_REPARENT_NOTIFY: {
        auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
        topLevels_.erase(reparent->window);
        topLevels_.erase(reparent->parent); // a frame that just received its client
        break;
    }
    default:
        break; // configure and damage notifications, errors of unchecked requests: nothing to do
    }
}

// ---- screen ------------------------------------------------------------------------------------

PixelView X11Grabber::placeInBlack(const PixelView& part, const PixelRect& partRect, const PixelRect& area) {
    scratch_.assign(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * 4, 0);
    for (std::size_t i = 3; i < scratch_.size(); i += 4)
        scratch_[i] = 0xFF;
    for (int row = 0; row < partRect.height; ++row) {
        const auto* src =
            reinterpret_cast<const uint32_t*>(part.data + static_cast<std::size_t>(row) * part.stride);
        auto* dst = reinterpret_cast<uint32_t*>(scratch_.data()) +
                    static_cast<std::size_t>(partRect.y - area.y + row) * area.width + (partRect.x - area.x);
        if (part.opaque)
            copyRowOpaque(src, dst, partRect.width);
        else
            std::memcpy(dst, src, static_cast<std::size_t>(partRect.width) * 4);
    }
    return PixelView{scratch_.data(), area.width, area.height, area.width * 4, false};
}

PixelView X11Grabber::grabScreen(const PixelRect& area) {
    drainEvents();
    const xcb_screen_t& s = x_.screen();
    PixelRect onScreen = area.intersection({0, 0, s.width_in_pixels, s.height_in_pixels});
    lastComposed_ = false;
    if (onScreen.isEmpty()) return placeInBlack(PixelView{}, {}, area);

    bool ownIntersects = false;
    std::vector<TopLevel> windows;
    if (hasComposite_) windows = viewableTopLevels(true, onScreen, ownIntersects);
    if (ownIntersects) {
        lastComposed_ = true;
        return compose(area, windows);
    }
    PixelView view = getImage(s.root, onScreen);
    if (onScreen == area) return view;
    return placeInBlack(view, onScreen, area);
}

bool X11Grabber::windowHasOurPid(xcb_window_t window) {
    if (netWmPid_ == XCB_ATOM_NONE) return false;
    auto cookie = xcb_get_property(c_, 0, window, netWmPid_, XCB_ATOM_CARDINAL, 0, 1);
    auto reply = fetchReply(c_, xcb_get_property_reply, cookie);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return false;
    uint32_t pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return pid == static_cast<uint32_t>(::getpid());
}

// A top-level is ours when it, or a window inside it (a window manager's frame holds the client
// one or two levels down), was created on one of our connections or carries our pid.
bool X11Grabber::isOwnTopLevel(xcb_window_t window) {
    std::vector<xcb_window_t> level{window};
    for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (xcb_window_t w : level) {
            if (OwnWindows::isOwnWindowID(w) || windowHasOurPid(w)) return true;
            if (depth == 2) continue;
            auto tree = fetchReply(c_, xcb_query_tree_reply, xcb_query_tree(c_, w));
            if (!tree) continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
        }
        level = std::move(next);
    }
    return false;
}

// The viewable top-level windows that are not ours, bottom to top, and whether one of ours
// intersects `area`. What is known about a top-level (viewable, ours) is kept until a map,
// unmap, reparent or destroy notification for it arrives, so a steady desktop costs one
// QueryTree per frame, plus the geometry of our own windows.
std::vector<X11Grabber::TopLevel> X11Grabber::viewableTopLevels(bool onlyIfOwnIntersects,
                                                                const PixelRect& area, bool& ownIntersects) {
    ownIntersects = false;
    auto tree = fetchReply(c_, xcb_query_tree_reply, xcb_query_tree(c_, x_.root()));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    int count = xcb_query_tree_children_length(tree.get());

    // Forget windows that are gone (their ids may come back for someone else).
    for (auto it = topLevels_.begin(); it != topLevels_.end();)
        it = std::find(children, children + count, it->first) == children + count ? topLevels_.erase(it)
                                                                                  : ++it;

    std::vector<xcb_window_t> candidates;
    for (int i = 0; i < count; ++i) {
        auto known = topLevels_.find(children[i]);
        bool needed = known == topLevels_.end() ||
                      (known->second.viewable && (!onlyIfOwnIntersects || known->second.own));
        if (needed) candidates.push_back(children[i]);
    }
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (xcb_window_t w : candidates) {
        attributeCookies.push_back(xcb_get_window_attributes(c_, w));
        geometryCookies.push_back(xcb_get_geometry(c_, w));
    }
    std::vector<TopLevel> result;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        auto attributes = fetchReply(c_, xcb_get_window_attributes_reply, attributeCookies[i]);
        auto geometry = fetchReply(c_, xcb_get_geometry_reply, geometryCookies[i]);
        if (!attributes || !geometry) continue;
        bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                        attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        auto known = topLevels_.find(candidates[i]);
        if (known == topLevels_.end())
            known =
                topLevels_
                    .emplace(candidates[i], TopLevelState{viewable, viewable && isOwnTopLevel(candidates[i])})
                    .first;
        if (!viewable) continue;
        TopLevel top{candidates[i],
                     {geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                      geometry->height + 2 * geometry->border_width},
                     geometry->depth};
        if (known->second.own) {
            if (!top.outer.intersection(area).isEmpty()) ownIntersects = true;
        } else {
            result.push_back(top);
        }
    }
    if (!onlyIfOwnIntersects || !ownIntersects) return result;
    // One of ours is in the way: the full stacking list of the others is needed.
    return viewableTopLevels(false, area, ownIntersects);
}

void X11Grabber::redirectSubwindowsOnce(const PixelRect& area, const std::vector<TopLevel>& others) {
    if (subwindowsRedirected_) return;
    // Drawing into the other windows in the area from now on is reported; what their creation reports
    // (their whole area, once) is read and dropped by the round trip and the drain.
    std::vector<uint32_t> damages;
    if (hasDamage_ && !compositingManagerRuns()) {
        for (const TopLevel& top : others) {
            if (top.outer.intersection(area).isEmpty()) continue;
            const xcb_damage_damage_t damage = xcb_generate_id(c_);
            xcb_damage_create(c_, damage, top.window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            damages.push_back(damage);
        }
        x_.sync();
        drainEvents();
        for (uint32_t damage : damages)
            xcb_damage_subtract(c_, damage, XCB_NONE, XCB_NONE);
    }
    // Automatic redirection: the server keeps painting the screen as before, and each top-level
    // gets a pixmap that holds all of its contents. The server fills each new pixmap from the
    // screen as it is, with whatever of ours lies over the window, and exposes the window again:
    // until its owner has repainted, its pixmap shows our windows through it.
    xcb_composite_redirect_subwindows(c_, x_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    x_.sync();
    subwindowsRedirected_ = true;
    if (!damages.empty()) awaitRepaints(damages);
}

// Under a compositing manager every window keeps its contents apart already: nothing is seeded
// from the screen, and a window that does not change would never report drawing.
bool X11Grabber::compositingManagerRuns() {
    const xcb_atom_t selection = x_.atom("_NET_WM_CM_S" + std::to_string(x_.screenNumber()));
    if (selection == XCB_ATOM_NONE) return false;
    auto owner = fetchReply(c_, xcb_get_selection_owner_reply, xcb_get_selection_owner(c_, selection));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// Waits until each damage object has reported drawing, or kRepaintPatience has passed; destroys
// them. Other events read meanwhile are handled as drainEvents handles them.
void X11Grabber::awaitRepaints(const std::vector<uint32_t>& damages) {
    std::set<uint32_t> waiting(damages.begin(), damages.end());
    const auto deadline = std::chrono::steady_clock::now() + kRepaintPatience;
    pollfd descriptor{xcb_get_file_descriptor(c_), POLLIN, 0};
    while (!waiting.empty() && !xcb_connection_has_error(c_)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7F) == damageNotify_)
                waiting.erase(reinterpret_cast<xcb_damage_notify_event_t*>(event)->damage);
            else
                forgetTopLevel(event);
            std::free(event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (waiting.empty() || left.count() <= 0) break;
        ::poll(&descriptor, 1, static_cast<int>(left.count()) + 1);
    }
    for (uint32_t damage : damages)
        xcb_damage_destroy(c_, damage);
    xcb_flush(c_);
}

void X11Grabber::redirectWindowOnce(xcb_window_t window) {
    if (subwindowsRedirected_ || redirectedWindows_.count(window)) return;
    xcb_composite_redirect_window(c_, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    x_.sync();
    redirectedWindows_.insert(window);
}

void X11Grabber::fillRootBackground(const PixelRect& area, std::vector<uint8_t>& out) {
    out.assign(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * 4, 0);
    for (std::size_t i = 3; i < out.size(); i += 4)
        out[i] = 0xFF;
    // Desktops publish their wallpaper pixmap; without one the background is black.
    for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
        xcb_atom_t atom = x_.atom(name);
        if (atom == XCB_ATOM_NONE) continue;
        auto reply = fetchReply(c_, xcb_get_property_reply,
                                xcb_get_property(c_, 0, x_.root(), atom, XCB_ATOM_PIXMAP, 0, 1));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) continue;
        xcb_pixmap_t pixmap = *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        auto geometry = fetchReply(c_, xcb_get_geometry_reply, xcb_get_geometry(c_, pixmap));
        if (!geometry || geometry->depth != x_.screen().root_depth) continue;
        PixelRect part = area.intersection({0, 0, geometry->width, geometry->height});
        if (part.isEmpty()) return;
        try {
            PixelView view = getImage(pixmap, part);
            for (int row = 0; row < part.height; ++row)
                copyRowOpaque(reinterpret_cast<const uint32_t*>(view.data +
                                                                static_cast<std::size_t>(row) * view.stride),
                              reinterpret_cast<uint32_t*>(out.data()) +
                                  static_cast<std::size_t>(part.y - area.y + row) * area.width +
                                  (part.x - area.x),
                              part.width);
        } catch (const X11Error&) {
        }
        return;
    }
}

PixelView X11Grabber::compose(const PixelRect& area, const std::vector<TopLevel>& windows) {
    redirectSubwindowsOnce(area, windows);
    std::vector<uint8_t> frame;
    fillRootBackground(area, frame);
    auto* framePixels = reinterpret_cast<uint32_t*>(frame.data());
    for (const TopLevel& top : windows) {
        PixelRect part = top.outer.intersection(area);
        if (part.isEmpty()) continue;
        xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_void_cookie_t named = xcb_composite_name_window_pixmap_checked(c_, top.window, pixmap);
        if (xcb_generic_error_t* error = xcb_request_check(c_, named)) {
            std::free(error); // unmapped meanwhile
            continue;
        }
        try {
            PixelView view =
                getImage(pixmap, {part.x - top.outer.x, part.y - top.outer.y, part.width, part.height});
            for (int row = 0; row < part.height; ++row) {
                const auto* src = reinterpret_cast<const uint32_t*>(
                    view.data + static_cast<std::size_t>(row) * view.stride);
                uint32_t* dst = framePixels + static_cast<std::size_t>(part.y - area.y + row) * area.width +
                                (part.x - area.x);
                if (view.opaque)
                    copyRowOpaque(src, dst, part.width);
                else
                    blendRow(src, dst, part.width);
            }
        } catch (const X11Error&) {
            // Resized or unmapped between the listing and the read: left out of this frame.
        }
        xcb_free_pixmap(c_, pixmap);
    }
    scratch_ = std::move(frame);
    return PixelView{scratch_.data(), area.width, area.height, area.width * 4, false};
}

// ---- windows -----------------------------------------------------------------------------------

PixelView X11Grabber::grabWindow(xcb_window_t window, const PixelRect* area) {
    drainEvents();
    lastComposed_ = false;
    auto geometry = requireReply(c_, xcb_get_geometry_reply, xcb_get_geometry(c_, window),
                                 "reading the window's geometry");
    PixelRect whole{0, 0, geometry->width + 2 * geometry->border_width,
                    geometry->height + 2 * geometry->border_width};
    PixelRect wanted = area ? *area : whole;
    if (!hasComposite_) throw X11Error("the X server has no Composite extension: windows cannot be captured");
    redirectWindowOnce(window);
    xcb_pixmap_t pixmap = xcb_generate_id(c_);
    x_.check(xcb_composite_name_window_pixmap_checked(c_, window, pixmap), "naming the window's pixmap");
    struct FreePixmap {
        xcb_connection_t* c;
        xcb_pixmap_t p;
        ~FreePixmap() { xcb_free_pixmap(c, p); }
    } freePixmap{c_, pixmap};
    PixelRect inside = wanted.intersection(whole);
    if (inside.isEmpty()) return placeInBlack(PixelView{}, {}, {0, 0, wanted.width, wanted.height});
    PixelView view = getImage(pixmap, inside);
    if (inside == wanted) return view;
    return placeInBlack(view, inside, wanted);
}

// ---- pointer -----------------------------------------------------------------------------------

void X11Grabber::drawCursor(PixelView& view, int originX, int originY) {
    if (!hasXFixes_) return;
    auto cursor = fetchReply(c_, xcb_xfixes_get_cursor_image_reply, xcb_xfixes_get_cursor_image(c_));
    if (!cursor) return;
    // Cursor images are ARGB with premultiplied alpha, like our pixels.
    const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    int left = cursor->x - cursor->xhot - originX, top = cursor->y - cursor->yhot - originY;
    PixelRect drawn =
        PixelRect{left, top, cursor->width, cursor->height}.intersection({0, 0, view.width, view.height});
    for (int row = drawn.y; row < drawn.y + drawn.height; ++row) {
        auto* dst =
            reinterpret_cast<uint32_t*>(view.data + static_cast<std::size_t>(row) * view.stride) + drawn.x;
        const uint32_t* src = image + static_cast<std::size_t>(row - top) * cursor->width + (drawn.x - left);
        if (view.opaque) {
            // Make the pixels under the pointer honest before blending over them.
            for (int i = 0; i < drawn.width; ++i)
                dst[i] |= kAlphaOpaque;
        }
        blendRow(src, dst, drawn.width);
    }
}

} // namespace movlark
