/*
 * Finds the web page a browser process shows by walking the accessibility tree of its front window
 * level by level, and presents that page as the root node of an element tree. The static read does
 * the walk and returns a snapshot with the document, its window placement and, on request, the
 * address field and load state. The root class keeps just the bus and the process id: each
 * operation repeats the walk and forwards to the document found.
 */
#include "Driving/ATSPIBrowserPage.hpp"

#include "Driving/DemoDriverError.hpp"

#include <atspi/atspi.h>

#include <dbus/dbus.h>

#include <string_view>
#include <utility>

namespace movlark {

namespace {

// More nodes than a browser's own controls ever have before its page.
constexpr int kBrowserWalkLimit = 5000;

// A state set arrives as an array of 32-bit words. A null reply or one of another shape gives an
// empty list, which pageNodeInState reads as no state set.
std::vector<uint32_t> readPageStateWords(DBusMessage* reply) {
    std::vector<uint32_t> words;
    DBusMessageIter it, array;
    if (!reply || !dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return words;
    dbus_message_iter_recurse(&it, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32; dbus_message_iter_next(&array)) {
        dbus_uint32_t bits = 0;
        dbus_message_iter_get_basic(&array, &bits);
        words.push_back(bits);
    }
    return words;
}

// The state's number is split into a word index and a bit: state 40 is bit 8 of word 1. A word
// past the end of the list counts as not set.
bool pageNodeInState(const std::vector<uint32_t>& words, AtspiStateType state) {
    const std::size_t word = static_cast<std::size_t>(state) / 32;
    return word < words.size() && ((words[word] >> (static_cast<unsigned>(state) % 32)) & 1u);
}

std::vector<uint32_t> pageNodeStates(const ATSPIBus& bus, const ATSPIBus::ObjectRef& ref) {
    return readPageStateWords(bus.call(atspiMethodCall(ref, "org.a11y.atspi.Accessible", "GetState")).get());
}

// The "URI" entry of a document's attributes (a{ss}).
std::string pageDocumentURI(const ATSPIBus& bus, const ATSPIBus::ObjectRef& ref) {
    DBusMessagePtr reply = bus.call(atspiMethodCall(ref, "org.a11y.atspi.Document", "GetAttributes"));
    DBusMessageIter it, array;
    if (!reply || !dbus_message_iter_init(reply.get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return {};
    dbus_message_iter_recurse(&it, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&array)) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&array, &entry);
        const char* key = nullptr;
        const char* value = nullptr;
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        dbus_message_iter_get_basic(&entry, &key);
        if (!dbus_message_iter_next(&entry) || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
        dbus_message_iter_get_basic(&entry, &value);
        // The value points into the reply's memory; the returned string is a copy made before the
        // reply is released.
        if (key && value && std::string_view(key) == "URI") return value;
    }
    return {};
}

} // namespace

ATSPIBrowserPage ATSPIBrowserPage::read(const std::shared_ptr<ATSPIBus>& bus, int32_t pid, bool details) {
    ATSPIBrowserPage page;
    if (!bus) return page;
    try {
        std::optional<ATSPIBus::Application> application = bus->application(pid);
        if (!application) return page;
        std::optional<ATSPIBus::Window> front;
        // The first shown window is kept as a fallback; a shown window that is also active
        // replaces it and ends the search. Hidden windows are passed over even when active.
        for (ATSPIBus::Window& window : bus->windows(application->ref)) {
            if (!window.showing) continue;
            if (!front || window.active) front = window;
            if (window.active) break;
        }
        if (!front) return page;
        page.windowShown = true;
        page.placement = std::make_shared<ATSPIWindowPlacement>(bus, pid, std::nullopt)->forWindow(front->ref);

        std::vector<std::shared_ptr<AXNode>> level{std::make_shared<ATSPINode>(bus, front->ref, page.placement)};
        int seen = 0;
        // The walk ends as soon as everything asked for is found. The limit is checked between
        // levels, so a level begun below it is still read in full: 4990 nodes seen plus a level of
        // 100 ends at 5090.
        while (!level.empty() && seen < kBrowserWalkLimit && (!page.document || (details && !page.address))) {
            std::vector<AXNodeReading> readings = level.front()->readLevel(level);
            std::vector<std::shared_ptr<AXNode>> next;
            for (std::size_t i = 0; i < level.size() && i < readings.size(); ++i, ++seen) {
                // The cast is unchecked: it relies on the nodes that readLevel hands out as
                // children being ATSPINode objects like the window node the walk starts from.
                const ATSPIBus::ObjectRef& ref = static_cast<ATSPINode&>(*level[i]).ref();
                const std::string& role = readings[i].role;
                if (role == "AXWebArea" && !page.document) {
                    page.document = ref;
                    page.empty = readings[i].children.empty();
                    continue; // the page's own elements are not the browser's controls
                }
                // The tests on data already at hand come first, because reading the states costs
                // another round trip to the bus.
                if (details && role == "AXTextField" && !page.address && ref.busName == application->ref.busName) {
                    const std::vector<uint32_t> words = pageNodeStates(*bus, ref);
                    if (pageNodeInState(words, ATSPI_STATE_SHOWING) && pageNodeInState(words, ATSPI_STATE_EDITABLE))
                        page.address = ref;
                }
                for (std::shared_ptr<AXNode>& child : readings[i].children) next.push_back(std::move(child));
            }
            level = std::move(next);
        }
        // Without details these fields keep their defaults, and since the URI is then empty,
        // loaded() is false for such a snapshot.
        if (details && page.document) {
            page.busy = pageNodeInState(pageNodeStates(*bus, *page.document), ATSPI_STATE_BUSY);
            page.uri = pageDocumentURI(*bus, *page.document);
        }
    } catch (const std::exception&) {
        // A bus that went away mid-read: what was found stands.
    }
    return page;
}

ATSPIBrowserPageRoot::ATSPIBrowserPageRoot(std::shared_ptr<ATSPIBus> bus, int32_t pid)
    : bus_(std::move(bus)), pid_(pid) {}

std::shared_ptr<ATSPINode> ATSPIBrowserPageRoot::document() {
    const ATSPIBrowserPage page = ATSPIBrowserPage::read(bus_, pid_, false);
    // Without a page the caller still gets a node, one with no bus behind it, so the forwarding
    // methods need no null check.
    if (!page.document) return std::make_shared<ATSPINode>(nullptr, ATSPIBus::ObjectRef{});
    return std::make_shared<ATSPINode>(bus_, *page.document, page.placement);
}

// Each of these methods looks the page up again, so two calls in a row can reach different
// documents if the page was replaced in between.
std::string ATSPIBrowserPageRoot::role() { return document()->role(); }
std::string ATSPIBrowserPageRoot::title() { return document()->title(); }
Rect ATSPIBrowserPageRoot::frame() { return document()->frame(); }
std::vector<std::shared_ptr<AXNode>> ATSPIBrowserPageRoot::children() { return document()->children(); }
void ATSPIBrowserPageRoot::performPress() { document()->performPress(); }
void ATSPIBrowserPageRoot::setValue(const std::string& text) { document()->setValue(text); }
void ATSPIBrowserPageRoot::focus() { document()->focus(); }

std::vector<AXNodeReading> ATSPIBrowserPageRoot::readLevel(std::span<const std::shared_ptr<AXNode>> level) {
    std::vector<AXNodeReading> readings;
    readings.reserve(level.size());
    for (const std::shared_ptr<AXNode>& node : level) {
        // Nodes other than this root are read one by one through their own accessors; the root is
        // answered by a level read of the document.
        if (node.get() != this) {
            readings.push_back({node->role(), node->title(), node->children()});
            continue;
        }
        const std::shared_ptr<AXNode> page = document();
        std::vector<AXNodeReading> own = page->readLevel(std::span<const std::shared_ptr<AXNode>>(&page, 1));
        // An empty reading fills the place when the document gives none, so that readings and
        // nodes stay matched by position.
        readings.push_back(own.empty() ? AXNodeReading{} : std::move(own.front()));
    }
    return readings;
}

} // namespace movlark
