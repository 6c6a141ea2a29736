/*
 * Reads and drives another application's widgets as messages on the accessibility bus. Helpers
 * build a call, the bus sends it alone or in a batch, and a reader turns the reply into a plain
 * value, with a missing or oddly shaped reply becoming an empty one. Reads therefore report
 * emptiness, while pressing, setting a value and focusing throw when the other side does not
 * confirm. Nodes below one top-level window share a placement, which caches the offset that turns
 * reported extents into screen positions. Batched reads depend on answers coming back in the order
 * of their calls, so the code that queues calls and the code that indexes answers must change
 * together.
 */
#include "Driving/ATSPINode.hpp"

#include "Capture/CaptureGeometry.hpp"
#include "Foundation/UTF8Text.hpp"
#include "Driving/ClientSideTitleBar.hpp"
#include "Driving/DemoDriverError.hpp"
#include "Driving/ToolkitWindowGeometry.hpp"

#include <atspi/atspi.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <mutex>

namespace movlark {

namespace {

constexpr const char* kAccessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
// The path AT-SPI uses for "no object".
constexpr const char* kNullPath = "/org/a11y/atspi/null";

// The accessibility API's result codes, as the driver's error texts carry them.
constexpr const char* kFailure = "-25200";
constexpr const char* kActionUnsupported = "-25206";

// --- building calls ---

DBusMessagePtr callWithString(const ATSPIBus::ObjectRef& ref, const char* interface, const char* method,
                              const std::string& argument) {
    DBusMessagePtr message = atspiMethodCall(ref, interface, method);
    // libdbus refuses (and by default aborts on) text that is not UTF-8.
    const std::string text = UTF8Text::repaired(argument);
    // Points into `text`, so the repaired copy has to stay alive until the argument has been
    // appended.
    const char* value = text.c_str();
    if (message && !dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID))
        return {};
    // Empty when the message could not be built or its argument not appended; performPress and
    // frame test for this before they send anything.
    return message;
}

DBusMessagePtr textCall(const ATSPIBus::ObjectRef& ref) {
    DBusMessagePtr message = atspiMethodCall(ref, kText, "GetText");
    // Offsets count characters, and an end of -1 stands for the end of the text, so the length
    // need not be asked for first.
    const dbus_int32_t start = 0, end = -1; // the whole text
    if (message && !dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                                             DBUS_TYPE_INVALID))
        return {};
    return message;
}

// --- reading answers; a reply of another shape reads as nothing ---

std::optional<uint32_t> readUint32(DBusMessage* reply) {
    DBusMessageIter it;
    // The order matters: a null reply must not reach libdbus, and the type has to be known before
    // the value is fetched, because dbus_message_iter_get_basic writes as many bytes as the wire
    // type has, whatever variable it is given.
    if (!reply || !dbus_message_iter_init(reply, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
        return std::nullopt;
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&it, &value);
    return value;
}

// Keeps three outcomes apart: true, false and no usable answer. The callers that act on a widget
// fold the last two together with value_or(false), so silence counts as a refusal.
std::optional<bool> readBool(DBusMessage* reply) {
    DBusMessageIter it;
    if (!reply || !dbus_message_iter_init(reply, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_BOOLEAN)
        return std::nullopt;
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&it, &value);
    return value != FALSE;
}

std::string readString(DBusMessage* reply) {
    DBusMessageIter it;
    if (!reply || !dbus_message_iter_init(reply, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING)
        return {};
    // libdbus hands out a pointer into the message itself; the returned string is a copy, so it
    // stays valid after the reply is released.
    const char* value = nullptr;
    dbus_message_iter_get_basic(&it, &value);
    return value ? value : "";
}

// The two properties stay apart rather than being merged here, because readLevel has to see that
// both are empty before it asks for a node's text.
struct Names {
    std::string name;
    std::string description;
};

Names readNames(DBusMessage* nameReply, DBusMessage* descriptionReply) {
    return {readVariantString(nameReply), readVariantString(descriptionReply)};
}

// Reads an array of (bus name, object path) pairs. A malformed or null entry is skipped rather
// than ending the list, so one bad child does not hide its siblings; the order of the others is
// kept.
std::vector<ATSPIBus::ObjectRef> readChildren(DBusMessage* reply) {
    std::vector<ATSPIBus::ObjectRef> children;
    DBusMessageIter it, array;
    if (!reply || !dbus_message_iter_init(reply, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return children;
    dbus_message_iter_recurse(&it, &array);
    // Past the last element the iterator reports DBUS_TYPE_INVALID, which ends the loop without a
    // separate count; an element that is no struct ends it too.
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&array)) {
        DBusMessageIter member;
        dbus_message_iter_recurse(&array, &member);
        if (dbus_message_iter_get_arg_type(&member) != DBUS_TYPE_STRING) continue;
        const char* busName = nullptr;
        dbus_message_iter_get_basic(&member, &busName);
        if (!dbus_message_iter_next(&member) ||
            dbus_message_iter_get_arg_type(&member) != DBUS_TYPE_OBJECT_PATH)
            continue;
        const char* path = nullptr;
        dbus_message_iter_get_basic(&member, &path);
        // The pointer test has to precede the string_view, which may not be built from a null
        // pointer. An empty bus name is dropped because no call could be addressed to it.
        if (!busName || !*busName || !path || std::string_view(path) == kNullPath) continue;
        children.push_back({busName, path});
    }
    return children;
}

// The (so) of a GetChildAtIndex answer; none for the null object or another shape.
std::optional<ATSPIBus::ObjectRef> readChildRef(DBusMessage* reply) {
    DBusMessageIter it, member;
    if (!reply || !dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    // Unlike a GetChildren reply there is no array around the pair: the struct is the first
    // argument itself, so one recursion reaches its members.
    dbus_message_iter_recurse(&it, &member);
    if (dbus_message_iter_get_arg_type(&member) != DBUS_TYPE_STRING) return std::nullopt;
    const char* busName = nullptr;
    dbus_message_iter_get_basic(&member, &busName);
    if (!dbus_message_iter_next(&member) || dbus_message_iter_get_arg_type(&member) != DBUS_TYPE_OBJECT_PATH)
        return std::nullopt;
    const char* path = nullptr;
    dbus_message_iter_get_basic(&member, &path);
    if (!busName || !*busName || !path || std::string_view(path) == kNullPath) return std::nullopt;
    return ATSPIBus::ObjectRef{busName, path};
}

// A GTK 3 socket (a browser's page, embedded from another process) lists no children, yet
// answers for its one child, the embedded tree, when asked by index. Only containers can be
// sockets: other roles with no children are leaves.
bool mayEmbed(uint32_t atspiRole) {
    return atspiRole == ATSPI_ROLE_FILLER || atspiRole == ATSPI_ROLE_PANEL || atspiRole == ATSPI_ROLE_EMBEDDED;
}

// Asks for index 0 alone, since a socket has a single child. Both children and readLevel send this
// only after an empty GetChildren answer from a role that mayEmbed accepts.
DBusMessagePtr firstChildCall(const ATSPIBus::ObjectRef& ref) {
    DBusMessagePtr message = atspiMethodCall(ref, "org.a11y.atspi.Accessible", "GetChildAtIndex");
    const dbus_int32_t index = 0;
    if (message && !dbus_message_append_args(message.get(), DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID))
        return {};
    return message;
}

// Bit n of the state set stands for AtspiStateType n.
bool readState(DBusMessage* reply, AtspiStateType state) {
    DBusMessageIter it, array;
    if (!reply || !dbus_message_iter_init(reply, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return false;
    dbus_message_iter_recurse(&it, &array);
    // The set arrives as 32-bit words, lowest states first. State 40, for example, is in word 40 /
    // 32 = 1 at bit 40 % 32 = 8.
    const int word = static_cast<int>(state) / 32;
    for (int i = 0; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32;
         ++i, dbus_message_iter_next(&array)) {
        if (i != word) continue;
        dbus_uint32_t bits = 0;
        dbus_message_iter_get_basic(&array, &bits);
        return (bits >> (static_cast<int>(state) % 32)) & 1u;
    }
    // A set with too few words to hold the state counts as the state not being set.
    return false;
}

std::vector<std::string> readStrings(DBusMessage* reply) {
    std::vector<std::string> strings;
    DBusMessageIter it, array;
    if (!reply || !dbus_message_iter_init(reply, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return strings;
    dbus_message_iter_recurse(&it, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRING; dbus_message_iter_next(&array)) {
        const char* value = nullptr;
        dbus_message_iter_get_basic(&array, &value);
        strings.emplace_back(value ? value : "");
    }
    return strings;
}

// The names of an element's actions, one GetName per action: WebKit's web process answers a
// GetActions call by never answering at all.
std::vector<std::string> actionNames(const ATSPIBus& bus, const ATSPIBus::ObjectRef& ref) {
    // Reads the property with a plain Properties.Get, whose reply wraps the number in a variant;
    // hence the extra recursion before the type check below.
    DBusMessagePtr count = atspiMethodCall(ref, "org.freedesktop.DBus.Properties", "Get");
    const char* interface = kAction;
    const char* property = "NActions";
    if (!count || !dbus_message_append_args(count.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                            DBUS_TYPE_INVALID))
        return {};
    DBusMessagePtr reply = bus.call(std::move(count));
    DBusMessageIter it, variant;
    if (!reply || !dbus_message_iter_init(reply.get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
        return {};
    dbus_message_iter_recurse(&it, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_INT32) return {};
    dbus_int32_t n = 0;
    dbus_message_iter_get_basic(&variant, &n);
    std::vector<DBusMessagePtr> calls;
    // Bounds the work when an application reports an absurd count: 500 actions lead to 32 calls. A
    // zero or negative count gives no calls and so an empty list, which performPress reports as an
    // unsupported action.
    for (dbus_int32_t i = 0; i < std::min<dbus_int32_t>(n, 32); ++i) {
        DBusMessagePtr call = atspiMethodCall(ref, kAction, "GetName");
        // The empty slot is still pushed, because a name's position in the list is the action
        // index that performPress later hands to DoAction. Leaving it out would shift the later
        // names and press the wrong action.
        if (call && !dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &i, DBUS_TYPE_INVALID)) call.reset();
        calls.push_back(std::move(call));
    }
    std::vector<std::string> names;
    // An action whose name could not be read becomes an empty string, keeping its place for the
    // same reason.
    for (DBusMessagePtr& answer : bus.callAll(std::move(calls))) names.push_back(readString(answer.get()));
    return names;
}

std::optional<Rect> readExtents(DBusMessage* reply) {
    DBusMessageIter it, box;
    if (!reply || !dbus_message_iter_init(reply, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT)
        return std::nullopt;
    dbus_message_iter_recurse(&it, &box);
    // Filled in wire order: x, y, width, height. A struct with fewer than four integers is
    // rejected as a whole instead of leaving zeros in the rest.
    std::array<dbus_int32_t, 4> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (dbus_message_iter_get_arg_type(&box) != DBUS_TYPE_INT32) return std::nullopt;
        dbus_message_iter_get_basic(&box, &values[i]);
        dbus_message_iter_next(&box);
    }
    // GTK answers INT32_MIN for a position it cannot express (a widget scrolled far out of its
    // window): no frame, rather than one two billion pixels off screen.
    if (values[0] == INT32_MIN || values[1] == INT32_MIN) return std::nullopt;
    return Rect{double(values[0]), double(values[1]), double(values[2]), double(values[3])};
}

// "tool tip" → "ToolTip".
std::string camelCase(std::string_view name) {
    std::string result;
    bool upper = true;
    for (char c : name) {
        // Separators are dropped and only mark the next letter, so several in a row act like one
        // and a trailing one leaves no trace.
        if (c == ' ' || c == '-' || c == '_') {
            upper = true;
            continue;
        }
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char holding a non-ASCII byte can have.
        result += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return result;
}

std::string lowerASCII(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// `text` is a callback so that its cost arises only when name and description are both empty:
// title() makes another bus call in it, while readLevel merely returns what its second round
// fetched.
std::string titleOf(const Names& names, const std::function<std::string()>& text) {
    if (!names.name.empty()) return names.name;
    if (!names.description.empty()) return names.description;
    return text();
}

} // namespace

// --- where a window's elements are on the screen ---

namespace {

// The coordinate type decides what the answer is relative to, the screen or the top-level window.
// Element positions are asked for in screen coordinates; readToplevel asks for both to compare
// them.
DBusMessagePtr extentsCall(const ATSPIBus::ObjectRef& ref, dbus_uint32_t coordinateType) {
    DBusMessagePtr call = atspiMethodCall(ref, kComponent, "GetExtents");
    if (call && !dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, &coordinateType, DBUS_TYPE_INVALID))
        return {};
    return call;
}

// A top-level window of the application as the accessibility tree and the window manager see it.
struct ToplevelReading {
    // The application's own two answers for the same window, in screen and in window coordinates.
    // Neither is corrected yet; offsetOf weighs them against what the window manager knows.
    Rect asScreen;
    Rect asWindow;
    // The window manager's side of the comparison, with the client frame and the client-side
    // margins that offsetOf needs.
    CaptureWindow window;
};

// The X window of process `processID` titled `title`, else its largest on-screen window.
std::optional<CaptureWindow> screenWindowOf(int32_t processID, const std::string& title) {
    std::optional<CaptureWindow> largest;
    for (CaptureWindow& window : CaptureWindow::onScreenWindows()) {
        // A window with no known process compares unequal to any number and is skipped here as
        // well.
        if (window.processID != processID) continue;
        // An exact title wins at once, whatever the size. An empty title is not compared, since it
        // would match the first untitled window instead of falling back to the largest.
        if (!title.empty() && window.title == title) return std::move(window);
        // Compares areas: 1000 by 500 (500000) replaces 800 by 600 (480000). The comparison is
        // strict, so of two equally large windows the one listed first stays.
        if (!largest ||
            window.frame.width * window.frame.height > largest->frame.width * largest->frame.height)
            largest = std::move(window);
    }
    return largest;
}

// With `known` given, that window is used as it is; otherwise the accessible name of the top-level
// picks one among the process's windows. Yields nothing when either extents answer is missing or
// no window is found.
std::optional<ToplevelReading> readToplevel(const ATSPIBus& bus, const ATSPIBus::ObjectRef& ref,
                                            int32_t processID, std::optional<CaptureWindow> known) {
    std::vector<DBusMessagePtr> calls;
    calls.push_back(extentsCall(ref, ATSPI_COORD_TYPE_SCREEN));
    calls.push_back(extentsCall(ref, ATSPI_COORD_TYPE_WINDOW));
    calls.push_back(atspiPropertyCall(ref, "Name"));
    // One batch for all three; the indices below follow the order of the pushes above.
    std::vector<DBusMessagePtr> answers = bus.callAll(std::move(calls));
    std::optional<Rect> asScreen = readExtents(answers[0].get());
    std::optional<Rect> asWindow = readExtents(answers[1].get());
    if (!asScreen || !asWindow) return std::nullopt;
    if (!known) known = screenWindowOf(processID, readVariantString(answers[2].get()));
    if (!known) return std::nullopt;
    return ToplevelReading{*asScreen, *asWindow, std::move(*known)};
}

// The amount to add to extents reported in screen coordinates. offset() and
// clientSideTitleBarBottom both go through here, so element frames and title bar measurements rest
// on the same correction.
Point offsetOf(const ToplevelReading& toplevel) {
    return ToolkitWindowGeometry::extentsOffset(
        toplevel.asScreen, toplevel.asWindow, toplevel.window.clientFrame, toplevel.window.clientSideMargins);
}

} // namespace

ATSPIWindowPlacement::ATSPIWindowPlacement(std::shared_ptr<ATSPIBus> bus, int32_t processID,
                                           std::optional<ATSPIBus::ObjectRef> window)
    : bus_(std::move(bus)), processID_(processID), window_(std::move(window)) {}

std::shared_ptr<ATSPIWindowPlacement> ATSPIWindowPlacement::forWindow(ATSPIBus::ObjectRef window) const {
    // The new placement shares the bus but starts with its own mutex and an empty cache, so two
    // calls for one window measure separately. Nodes avoid that by passing a window's placement on
    // to their descendants.
    return std::make_shared<ATSPIWindowPlacement>(bus_, processID_, std::move(window));
}

Point ATSPIWindowPlacement::offset() {
    if (!window_ || !bus_) return {0, 0};
    // A script reads several elements in a row; the window rarely moves within that.
    constexpr auto stillValid = std::chrono::milliseconds(250);
    // Held during the bus calls too: threads that arrive while a measurement runs wait for it and
    // then use its result, rather than each measuring the same window.
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // A measurement at 0 ms still serves a call at 250 ms; one at 251 ms measures again.
    if (!offset_ || now - measured_ > stillValid) {
        std::optional<ToplevelReading> toplevel = readToplevel(*bus_, *window_, processID_, std::nullopt);
        // A failed measurement is stored as a zero offset, so a window that cannot be found is not
        // searched for again on each element, only once the interval has passed.
        offset_ = toplevel ? offsetOf(*toplevel) : Point{0, 0};
        // The time is from before the measurement, so the time the calls took counts towards the
        // offset's age.
        measured_ = now;
    }
    return *offset_;
}

std::optional<double> ATSPIWindowPlacement::clientSideTitleBarBottom(const CaptureWindow& window) {
    // Without a process there is nothing to look up: the null bus leaves `application` empty, and
    // the next test returns none.
    std::shared_ptr<ATSPIBus> bus = window.processID ? ATSPIBus::shared() : nullptr;
    std::optional<ATSPIBus::Application> application;
    if (bus) application = bus->application(*window.processID);
    if (!application) return std::nullopt;
    std::vector<ATSPIBus::Window> windows = bus->windows(application->ref);
    std::optional<ATSPIBus::ObjectRef> chosen;
    std::vector<DBusMessagePtr> calls;
    for (const ATSPIBus::Window& candidate : windows)
        calls.push_back(atspiPropertyCall(candidate.ref, "Name"));
    std::vector<DBusMessagePtr> names = bus->callAll(std::move(calls));
    // The first top-level whose accessible name equals the window's title exactly is taken.
    // `windows` and `names` run in parallel.
    for (std::size_t i = 0; i < windows.size() && !chosen; ++i)
        if (readVariantString(names[i].get()) == window.title) chosen = windows[i].ref;
    // Titles may differ between the two sides; with a single top-level there is nothing to confuse
    // it with. With several and no match the result is none, because measuring the wrong window
    // would give a wrong title bar.
    if (!chosen && windows.size() == 1) chosen = windows[0].ref;
    if (!chosen) return std::nullopt;
    // Passing `window` skips the search by title, so the offset belongs to the very window whose
    // title bar is wanted.
    std::optional<ToplevelReading> toplevel = readToplevel(*bus, *chosen, *window.processID, window);
    if (!toplevel) return std::nullopt;

    // The title bar sits near the top of the tree: a few levels of a bounded number of elements.
    constexpr std::size_t maxElements = 400;
    // Depth 0 is the window itself, so elements are collected from depths 1 to 7.
    constexpr int maxDepth = 8;
    std::vector<Rect> elements;
    std::vector<ATSPIBus::ObjectRef> level{*chosen};
    // Walks the tree breadth first, one batch per level, so the number of round trips follows the
    // depth and not the number of elements. The element limit is tested between levels only: 399
    // collected elements still let one more level of up to 400 in.
    for (int depth = 0; depth < maxDepth && !level.empty() && elements.size() < maxElements; ++depth) {
        // The vector was moved from by the previous callAll; clearing gives it a known empty state
        // before it is filled again.
        calls.clear();
        for (const ATSPIBus::ObjectRef& ref : level) {
            calls.push_back(extentsCall(ref, ATSPI_COORD_TYPE_SCREEN));
            calls.push_back(atspiMethodCall(ref, kAccessibleInterface, "GetChildren"));
        }
        std::vector<DBusMessagePtr> answers = bus->callAll(std::move(calls));
        std::vector<ATSPIBus::ObjectRef> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            // The window's own extents are left out of the list, as they reach titleBarBottom
            // separately. An element without readable extents is left out too, but its children
            // are still followed.
            if (depth > 0)
                if (std::optional<Rect> extents = readExtents(answers[2 * i].get()))
                    elements.push_back(*extents);
            // Each element has two answers: extents at 2i and children at 2i + 1.
            for (ATSPIBus::ObjectRef& child : readChildren(answers[2 * i + 1].get()))
                next.push_back(std::move(child));
        }
        // Caps the next batch at 800 calls, two for each of 400 elements; children beyond that are
        // dropped in tree order.
        if (next.size() > maxElements) next.resize(maxElements);
        level = std::move(next);
    }
    const Point offset = offsetOf(*toplevel);
    // Moves the window's top from screen coordinates to rows of the captured picture. If the
    // application reports y 0, the offset is 126 and the captured frame starts at 100, the top is
    // at row 0 + 126 - 100 = 26.
    const double toplevelTop = toplevel->asScreen.y + offset.y - window.frame.y;
    return ToolkitWindowGeometry::titleBarBottom(toplevel->asScreen, elements, toplevelTop);
}

// Windows with a decoration from the window manager come back unchanged and cost no bus traffic.
// For the others the measurement may be none, and that is passed on to titleBarHeight as it is.
CaptureWindow withClientSideTitleBar(CaptureWindow window) {
    if (!window.drawsOwnTitleBar) return window;
    window.titleBarHeight = CaptureGeometry::titleBarHeight(
        {}, window.clientSideMargins, ATSPIWindowPlacement::clientSideTitleBarBottom(window));
    return window;
}

ATSPINode::ATSPINode(std::shared_ptr<ATSPIBus> bus, ATSPIBus::ObjectRef ref,
                     std::shared_ptr<ATSPIWindowPlacement> placement)
    : bus_(std::move(bus)), ref_(std::move(ref)), placement_(std::move(placement)) {}

// Below the application node each child is a top-level window and gets a placement of its own.
// Further down the same object is handed on, so a window's nodes share one cached offset. A node
// without a placement has children without one.
std::shared_ptr<ATSPIWindowPlacement> ATSPINode::childPlacement(const ATSPIBus::ObjectRef& child) const {
    if (placement_ && placement_->isApplication()) return placement_->forWindow(child);
    return placement_;
}

// Has to list the same roles as the case in roleName that looks at `multiLine`: role() and
// readLevel fetch the state only for these, so a role missing here would be reported as a
// single-line field even when it is a text area.
bool ATSPINode::isTextRole(uint32_t atspiRole) {
    switch (atspiRole) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
        return true;
    default:
        return false;
    }
}

// Several AT-SPI roles share one driver name, so the mapping cannot be reversed to a single role;
// atspiNameOf searches forward through it for that reason.
std::string ATSPINode::roleName(uint32_t atspiRole, bool multiLine) {
    switch (atspiRole) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return "AXButton";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
        return "AXStaticText";
    case ATSPI_ROLE_CHECK_BOX:
        return "AXCheckBox";
    case ATSPI_ROLE_RADIO_BUTTON:
        return "AXRadioButton";
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
        return multiLine ? "AXTextArea" : "AXTextField";
    case ATSPI_ROLE_DOCUMENT_WEB:
        return "AXWebArea";
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
        return "AXWindow";
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_FORM:
        return "AXGroup";
    case ATSPI_ROLE_LINK:
        return "AXLink";
    case ATSPI_ROLE_IMAGE:
        return "AXImage";
    case ATSPI_ROLE_MENU_ITEM:
        return "AXMenuItem";
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TABLE_ROW:
        return "AXRow";
    case ATSPI_ROLE_COMBO_BOX:
        return "AXComboBox";
    default:
        break;
    }
    // Every other role under its AT-SPI name. The names are fixed, so one table serves all.
    static const std::vector<std::string> others = [] {
        // Runs once, on the first role that the switch does not handle; initialisation of a local
        // static is thread-safe, and the lock is for libatspi itself.
        std::vector<std::string> names;
        std::lock_guard lock(atspiLibraryMutex());
        for (int role = 0; role < ATSPI_ROLE_LAST_DEFINED; ++role) {
            gchar* name = atspi_role_get_name(static_cast<AtspiRole>(role));
            // A name is added for each role number, even when the library has none, so that the
            // position in the table equals the role.
            names.push_back("AX" + camelCase(name ? name : "unknown"));
            // atspi_role_get_name returns a string that the caller has to free; g_free accepts
            // null.
            g_free(name);
        }
        return names;
    }();
    // An application may send a number beyond the roles this libatspi defines, so the index is
    // checked before use.
    return atspiRole < others.size() ? others[atspiRole] : "AXUnknown";
}

// For example "entry" finds the entry role, which roleName reports as AXTextField or AXTextArea,
// so either of these as `role` gives true and AXButton gives false. The comparison of names is
// exact, including case.
bool ATSPINode::atspiNameOf(std::string_view atspiName, const std::string& role) {
    if (atspiName.empty() || atspiName.starts_with("AX")) return false; // the driver's own names
    // The bus's names, read once: names are fixed, and libatspi is not to be asked concurrently.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        std::lock_guard lock(atspiLibraryMutex());
        for (int atspiRole = 0; atspiRole < ATSPI_ROLE_LAST_DEFINED; ++atspiRole) {
            gchar* name = atspi_role_get_name(static_cast<AtspiRole>(atspiRole));
            // Missing names are kept as empty strings to hold the index in step with the role; the
            // search below skips them.
            all.emplace_back(name ? name : "");
            g_free(name);
        }
        return all;
    }();
    for (std::size_t atspiRole = 0; atspiRole < names.size(); ++atspiRole) {
        if (names[atspiRole].empty() || names[atspiRole] != atspiName) continue;
        const auto id = static_cast<uint32_t>(atspiRole);
        // Without the second test a multi-line entry would not be recognised, as its driver name
        // appears only with the state set.
        if (roleName(id, false) == role || (isTextRole(id) && roleName(id, true) == role)) return true;
    }
    return false;
}

std::string ATSPINode::role() {
    if (!bus_) return {};
    std::optional<uint32_t> atspiRole =
        readUint32(bus_->call(atspiMethodCall(ref_, kAccessibleInterface, "GetRole")).get());
    if (!atspiRole) return {};
    bool multiLine = false;
    // The state costs a second round trip, so it is asked for only where it can change the name.
    if (isTextRole(*atspiRole))
        multiLine = readState(bus_->call(atspiMethodCall(ref_, kAccessibleInterface, "GetState")).get(),
                              ATSPI_STATE_MULTI_LINE);
    return roleName(*atspiRole, multiLine);
}

// Name and description are fetched together; the text is asked for in a further call only when
// both are empty.
std::string ATSPINode::title() {
    if (!bus_) return {};
    std::vector<DBusMessagePtr> calls;
    calls.push_back(atspiPropertyCall(ref_, "Name"));
    calls.push_back(atspiPropertyCall(ref_, "Description"));
    std::vector<DBusMessagePtr> answers = bus_->callAll(std::move(calls));
    const Names names = readNames(answers[0].get(), answers[1].get());
    return titleOf(names, [&] { return readString(bus_->call(textCall(ref_)).get()); });
}

Rect ATSPINode::frame() {
    if (!bus_) return {};
    DBusMessagePtr call = extentsCall(ref_, ATSPI_COORD_TYPE_SCREEN);
    if (!call) return {};
    std::optional<Rect> extents = readExtents(bus_->call(std::move(call)).get());
    // An unreadable position gives an empty frame, and the offset is not added: an offset alone
    // would look like a real position.
    if (!extents) return {};
    if (placement_) {
        const Point offset = placement_->offset();
        extents->x += offset.x;
        extents->y += offset.y;
    }
    return *extents;
}

std::vector<std::shared_ptr<AXNode>> ATSPINode::children() {
    std::vector<std::shared_ptr<AXNode>> nodes;
    if (!bus_) return nodes;
    std::vector<ATSPIBus::ObjectRef> refs =
        readChildren(bus_->call(atspiMethodCall(ref_, kAccessibleInterface, "GetChildren")).get());
    // An empty list may mean a leaf or a socket. The role settles it, and only a possible socket
    // is asked for its child by index, so an ordinary node with children costs one call.
    if (refs.empty()) {
        std::optional<uint32_t> atspiRole =
            readUint32(bus_->call(atspiMethodCall(ref_, kAccessibleInterface, "GetRole")).get());
        if (atspiRole && mayEmbed(*atspiRole))
            if (std::optional<ATSPIBus::ObjectRef> embedded = readChildRef(bus_->call(firstChildCall(ref_)).get()))
                refs.push_back(std::move(*embedded));
    }
    for (ATSPIBus::ObjectRef& child : refs)
        nodes.push_back(std::make_shared<ATSPINode>(bus_, child, childPlacement(child)));
    return nodes;
}

// Asks for the action names first, as DoAction takes an index. A missing bus and an empty list
// give the unsupported code; a false or missing answer to DoAction gives the failure code.
void ATSPINode::performPress() {
    if (!bus_)
        throw DemoDriverError::actionFailed(std::string("AXPress failed (") + kActionUnsupported + ")");
    const std::vector<std::string> actions = actionNames(*bus_, ref_);
    if (actions.empty())
        throw DemoDriverError::actionFailed(std::string("AXPress failed (") + kActionUnsupported + ")");
    // Stays 0 when no name matches, which presses the first action. With the names "", "Show Menu"
    // and "Click" the loop stops at index 2.
    dbus_int32_t index = 0;
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const std::string name = lowerASCII(actions[i]);
        if (name == "click" || name == "press" || name == "activate" || name == "toggle") {
            index = static_cast<dbus_int32_t>(i);
            break;
        }
    }
    DBusMessagePtr call = atspiMethodCall(ref_, kAction, "DoAction");
    // Tested left to right, so the message is moved into the bus call only after it exists and
    // carries its index.
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID) ||
        !readBool(bus_->call(std::move(call)).get()).value_or(false))
        throw DemoDriverError::actionFailed(std::string("AXPress failed (") + kFailure + ")");
}

void ATSPINode::setValue(const std::string& text) {
    if (!bus_) throw DemoDriverError::valueSetUnsupported({});
    std::vector<DBusMessagePtr> calls;
    calls.push_back(atspiMethodCall(ref_, kAccessibleInterface, "GetInterfaces"));
    calls.push_back(atspiMethodCall(ref_, kAccessibleInterface, "GetState"));
    std::vector<DBusMessagePtr> answers = bus_->callAll(std::move(calls));
    const std::vector<std::string> interfaces = readStrings(answers[0].get());
    // Both conditions are needed: an object can offer the interface while its content is read-only
    // at the moment. Either answer missing counts as not editable, and nothing is written.
    const bool editable =
        std::find(interfaces.begin(), interfaces.end(), kEditableText) != interfaces.end() &&
        readState(answers[1].get(), ATSPI_STATE_EDITABLE);
    if (!editable) throw DemoDriverError::valueSetUnsupported({});
    // The text replaces the whole content. An answer of false, or none, is an error, so a normal
    // return means that the application accepted the call.
    if (!readBool(bus_->call(callWithString(ref_, kEditableText, "SetTextContents", text)).get())
             .value_or(false))
        throw DemoDriverError::actionFailed(std::string("AXSetValue failed (") + kFailure + ")");
}

void ATSPINode::focus() {
    if (!bus_ || !readBool(bus_->call(atspiMethodCall(ref_, kComponent, "GrabFocus")).get()).value_or(false))
        throw DemoDriverError::actionFailed(std::string("AXFocus failed (") + kFailure + ")");
}

// Returns one reading per node, in the order of `level`, giving the same values that role, title
// and children would give one by one. It takes at most two batches for the nodes on this bus,
// however many there are.
std::vector<AXNodeReading> ATSPINode::readLevel(std::span<const std::shared_ptr<AXNode>> level) {
    std::vector<AXNodeReading> readings(level.size());
    // Nodes of this kind on a bus are read in batches; anything else is asked directly.
    std::vector<std::size_t> batched;
    for (std::size_t i = 0; i < level.size(); ++i) {
        auto* node = dynamic_cast<ATSPINode*>(level[i].get());
        // Only nodes on this very bus object can join the batch, as it is sent through this node's
        // `bus_`.
        if (node && node->bus_ == bus_ && bus_)
            batched.push_back(i);
        else if (node && !node->bus_)
            continue; // unreachable: reads as nothing
        else
            readings[i] = {level[i]->role(), level[i]->title(), level[i]->children()};
    }
    if (batched.empty()) return readings;
    auto refOf = [&](std::size_t i) -> const ATSPIBus::ObjectRef& {
        // The cast needs no check, because `batched` holds only indices that passed the
        // dynamic_cast above.
        return static_cast<ATSPINode*>(level[i].get())->ref_;
    };

    // Round one: role, names and children of every node.
    std::vector<DBusMessagePtr> calls;
    calls.reserve(batched.size() * 4);
    for (std::size_t i : batched) {
        calls.push_back(atspiMethodCall(refOf(i), kAccessibleInterface, "GetRole"));
        calls.push_back(atspiPropertyCall(refOf(i), "Name"));
        calls.push_back(atspiPropertyCall(refOf(i), "Description"));
        calls.push_back(atspiMethodCall(refOf(i), kAccessibleInterface, "GetChildren"));
    }
    std::vector<DBusMessagePtr> answers = bus_->callAll(std::move(calls));
    // From here on `k` counts batched nodes and batched[k] is the node's place in `level` and
    // `readings`. With nodes 0 and 2 batched, k = 1 means level[2], whose answers are at 4 to 7.
    std::vector<std::optional<uint32_t>> roles(batched.size());
    std::vector<Names> names(batched.size());
    for (std::size_t k = 0; k < batched.size(); ++k) {
        roles[k] = readUint32(answers[4 * k].get());
        names[k] = readNames(answers[4 * k + 1].get(), answers[4 * k + 2].get());
        for (ATSPIBus::ObjectRef& child : readChildren(answers[4 * k + 3].get()))
            readings[batched[k]].children.push_back(std::make_shared<ATSPINode>(
                bus_, child, static_cast<ATSPINode*>(level[batched[k]].get())->childPlacement(child)));
    }

    // Round two: text contents of untitled nodes, states of text roles, the embedded tree of
    // what may be a socket.
    std::vector<std::size_t> needsText, needsState, needsEmbedded;
    // Filled again after being moved from. The three loops below must stay separate and in this
    // order, since it fixes the layout of the answers: texts, then states, then embedded children.
    // Two texts, one state and one embedded child occupy 0 to 1, 2 and 3.
    calls.clear();
    for (std::size_t k = 0; k < batched.size(); ++k) {
        if (names[k].name.empty() && names[k].description.empty()) {
            needsText.push_back(k);
            calls.push_back(textCall(refOf(batched[k])));
        }
    }
    for (std::size_t k = 0; k < batched.size(); ++k) {
        if (roles[k] && isTextRole(*roles[k])) {
            needsState.push_back(k);
            calls.push_back(atspiMethodCall(refOf(batched[k]), kAccessibleInterface, "GetState"));
        }
    }
    for (std::size_t k = 0; k < batched.size(); ++k) {
        // Depends on round one having filled the children already; a node that listed some is not
        // asked again.
        if (roles[k] && mayEmbed(*roles[k]) && readings[batched[k]].children.empty()) {
            needsEmbedded.push_back(k);
            calls.push_back(firstChildCall(refOf(batched[k])));
        }
    }
    // When no node needs a second look the round is skipped and the three loops that read the
    // answers do not run.
    answers = calls.empty() ? std::vector<DBusMessagePtr>{} : bus_->callAll(std::move(calls));
    for (std::size_t n = 0; n < needsEmbedded.size(); ++n) {
        const std::size_t k = needsEmbedded[n];
        if (std::optional<ATSPIBus::ObjectRef> embedded =
                readChildRef(answers[needsText.size() + needsState.size() + n].get()))
            readings[batched[k]].children.push_back(std::make_shared<ATSPINode>(
                bus_, *embedded, static_cast<ATSPINode*>(level[batched[k]].get())->childPlacement(*embedded)));
    }
    std::vector<std::string> texts(batched.size());
    std::vector<bool> multiLine(batched.size(), false);
    for (std::size_t n = 0; n < needsText.size(); ++n)
        texts[needsText[n]] = readString(answers[n].get());
    for (std::size_t n = 0; n < needsState.size(); ++n)
        multiLine[needsState[n]] = readState(answers[needsText.size() + n].get(), ATSPI_STATE_MULTI_LINE);

    for (std::size_t k = 0; k < batched.size(); ++k) {
        AXNodeReading& reading = readings[batched[k]];
        // A node whose role could not be read gets an empty role, as role() returns, and not
        // AXUnknown, which stands for a role number outside the table.
        reading.role = roles[k] ? roleName(*roles[k], multiLine[k]) : std::string();
        // The text is used only when both names are empty, the same condition under which it was
        // requested above, so an unfilled entry is not mistaken for an empty text.
        reading.title = titleOf(names[k], [&] { return texts[k]; });
    }
    return readings;
}

} // namespace movlark
