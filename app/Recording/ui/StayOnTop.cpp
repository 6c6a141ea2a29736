#include "Recording/ui/StayOnTop.hpp"

#include "Platform/OwnWindows.hpp"
#include "Platform/X11Connection.hpp"
#include "Recording/ui/X11Overlay.hpp"
#include "Shell/ui/PresentedWindows.hpp"
#include "Shell/ui/ToolkitConnection.hpp"

#include <QApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

namespace movlark {

namespace {

xcb_window_t rootOf(xcb_connection_t* c) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    return screens.rem > 0 ? screens.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// The root's child that holds `window` (its window manager frame, or itself); none when gone.
xcb_window_t topLevelOf(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    for (int depth = 0; depth < 8; ++depth) {
        auto tree = fetchReply(c, xcb_query_tree_reply, xcb_query_tree(c, window));
        if (!tree) return XCB_WINDOW_NONE;
        if (tree->parent == root) return window;
        window = tree->parent;
    }
    return XCB_WINDOW_NONE;
}

// Our windows that may cover the recording, as the root's children that hold them: those that
// ask to stay above others (dialogs, the progress panel, a preview), and those the user opened or
// brought forward since the recording's windows appeared (settings, a viewer, the home window
// from the tray). Our other windows (one that was open already and only got the focus back) may
// not.
std::set<uint32_t> deliberatelyOnTop(xcb_connection_t* c, xcb_window_t root, const std::vector<uint32_t>& ours,
                                     const std::set<uint32_t>& shownBefore, uint64_t since) {
    std::set<uint32_t> result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->testAttribute(Qt::WA_WState_Created)) continue;
        const auto id = static_cast<uint32_t>(widget->winId());
        if (std::find(ours.begin(), ours.end(), id) != ours.end()) continue;
        const bool onTop = (widget->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
        const bool openedSince = !shownBefore.contains(id) || PresentedWindows::presentedAfter(widget, since);
        if (!onTop && !openedSince) continue;
        if (const xcb_window_t top = topLevelOf(c, root, id); top != XCB_WINDOW_NONE) result.insert(top);
    }
    return result;
}

std::set<uint32_t> visibleTopLevels() {
    std::set<uint32_t> ids;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->testAttribute(Qt::WA_WState_Created))
            ids.insert(static_cast<uint32_t>(widget->winId()));
    return ids;
}

} // namespace

StayOnTop& StayOnTop::shared() {
    // Never destroyed: it may outlive the application object, which its notifier must not.
    static StayOnTop* instance = new StayOnTop;
    return *instance;
}

StayOnTop::StayOnTop() {
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    connect(&pending_, &QTimer::timeout, this, [this] { restackIfCovered(); });
}

StayOnTop::~StayOnTop() = default;

void StayOnTop::add(QWidget* window, Layer layer) {
    if (!window || !toolkitConnection()) return;
    remove(window);
    entries_.push_back(Entry{window, layer, static_cast<uint32_t>(window->winId())});
    // The lower layer first, and within a layer the window added last on top.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.layer < b.layer; });
    startWatching();
    restackIfCovered();
}

void StayOnTop::remove(QWidget* window) {
    std::erase_if(entries_, [window](const Entry& e) { return !e.window || e.window == window; });
    if (entries_.empty()) stopWatching();
}

void StayOnTop::startWatching() {
    if (watcher_) return;
    // The moment our windows appear: what the user opens or brings forward after it may cover them.
    shownBefore_ = visibleTopLevels();
    since_ = PresentedWindows::now();
    try {
        watcher_ = std::make_unique<X11Connection>();
    } catch (const X11Error&) {
        return;
    }
    xcb_connection_t* c = watcher_->get();
    // Our own event mask on the root: Qt's connection keeps its own, and does not see these.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, watcher_->root(), XCB_CW_EVENT_MASK, &mask);
    const char* activeName = "_NET_ACTIVE_WINDOW";
    if (auto atom = fetchReply(c, xcb_intern_atom_reply,
                               xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(activeName)), activeName)))
        activeAtom_ = atom->atom;
    xcb_flush(c);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });
}

void StayOnTop::stopWatching() {
    pending_.stop();
    notifier_.reset();
    watcher_.reset();
}

void StayOnTop::drain() {
    if (!watcher_) return;
    xcb_connection_t* c = watcher_->get();
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        std::optional<uint32_t> window;
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY:
            window = reinterpret_cast<xcb_configure_notify_event_t*>(event)->window;
            break;
        case XCB_MAP_NOTIFY:
            window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            break;
        case XCB_CIRCULATE_NOTIFY:
            window = reinterpret_cast<xcb_circulate_notify_event_t*>(event)->window;
            break;
        case XCB_PROPERTY_NOTIFY:
            // The focus moved: ours may have to go under the window the user now works in.
            if (reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == activeAtom_) changed = true;
            break;
        default:
            break;
        }
        std::free(event);
        // Our own restacking reports our windows: no reason to look again.
        if (window && std::none_of(entries_.begin(), entries_.end(),
                                   [&](const Entry& e) { return e.id == *window; }))
            changed = true;
    }
    if (xcb_connection_has_error(c)) {
        stopWatching();
        return;
    }
    if (changed && !pending_.isActive()) pending_.start();
}

bool StayOnTop::restackIfCovered() {
    xcb_connection_t* c = toolkitConnection();
    if (!c) return false;
    std::vector<uint32_t> ours;
    for (const Entry& e : entries_)
        if (e.window && e.window->isVisible()) ours.push_back(e.id);
    if (ours.empty()) return false;
    const xcb_window_t root = rootOf(c);
    auto tree = fetchReply(c, xcb_query_tree_reply, xcb_query_tree(c, root));
    if (!tree) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    auto isOurs = [&](xcb_window_t w) { return std::find(ours.begin(), ours.end(), w) != ours.end(); };
    const std::set<uint32_t> allowed = deliberatelyOnTop(c, root, ours, shownBefore_, since_);

    // The user works in a window of ours that may cover the recording (settings opened from the
    // tray): ours go directly under it, wherever the window manager put it (openbox maps a new
    // window under the docks, which ours were above).
    if (const std::optional<uint32_t> active = X11Overlay::activeWindow()) {
        const xcb_window_t activeTop = topLevelOf(c, root, *active);
        if (activeTop != XCB_WINDOW_NONE && allowed.contains(activeTop)) {
            // Already there: ours, in order, right beneath it.
            int at = -1;
            for (int i = 0; i < count && at < 0; ++i)
                if (children[i] == activeTop) at = i;
            const int first = at - static_cast<int>(ours.size());
            bool inPlace = first >= 0;
            for (std::size_t k = 0; inPlace && k < ours.size(); ++k)
                inPlace = children[first + static_cast<int>(k)] == ours[k];
            if (inPlace) return false;
            for (std::size_t k = ours.size(); k-- > 0;) {
                const uint32_t sibling = k + 1 < ours.size() ? ours[k + 1] : activeTop;
                const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
                xcb_configure_window(c, ours[k], XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                                     values);
            }
            xcb_flush(c);
            return true;
        }
    }

    // Children come bottom first. Everything above the lowest of ours is looked at.
    int lowest = -1;
    for (int i = 0; i < count && lowest < 0; ++i)
        if (isOurs(children[i])) lowest = i;
    if (lowest < 0) return false;
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    for (int i = lowest + 1; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    std::vector<xcb_window_t> covers;
    for (int i = lowest + 1; i < count; ++i) {
        auto attributes = fetchReply(c, xcb_get_window_attributes_reply,
                                     cookies[static_cast<std::size_t>(i - lowest - 1)]);
        const xcb_window_t child = children[i];
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (isOurs(child)) continue;
        // Our menus and tool tips open above on purpose; windows the window manager handles
        // (frames, ours included) and other programs' windows must not cover the recording.
        if (attributes->override_redirect && OwnWindows::isOwnWindowID(child)) continue;
        if (allowed.contains(child)) continue;
        covers.push_back(child);
    }
    if (covers.empty()) return false;
    xcb_window_t sibling = covers.back();
    for (uint32_t window : ours) {
        const uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        sibling = window;
    }
    xcb_flush(c);
    return true;
}

} // namespace movlark
