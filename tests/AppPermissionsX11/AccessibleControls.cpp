/*
 * Reads the user interface of another process over the AT-SPI bus and flattens it into a list. A
 * pid is resolved to an application on the shared bus, whose tree is walked recursively from its
 * root, giving each node a record of role, title and showing state. Lookup and failure description
 * both build on that walk, so each call questions the bus again and no result is kept here between
 * calls.
 */
#include "AccessibleControls.hpp"

#include <atspi/atspi-constants.h>

#include <functional>

namespace movlark::test {

namespace {

// Enough for the splash and its tutorial many times over; a runaway tree stops here.
constexpr std::size_t kMaxNodes = 2000;

// The reply packs the states into 32-bit words: state n is bit n % 32 of word n / 32, so state 35
// would be bit 3 of word 1. A failed call, an unexpected reply type or too few words counts as not
// showing.
bool showing(ATSPIBus& bus, const ATSPIBus::ObjectRef& ref) {
    DBusMessagePtr reply = bus.call(atspiMethodCall(ref, "org.a11y.atspi.Accessible", "GetState"));
    DBusMessageIter it, array;
    if (!reply || !dbus_message_iter_init(reply.get(), &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return false;
    dbus_message_iter_recurse(&it, &array);
    std::vector<uint32_t> words;
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32; dbus_message_iter_next(&array)) {
        dbus_uint32_t word = 0;
        dbus_message_iter_get_basic(&array, &word);
        words.push_back(word);
    }
    const auto index = static_cast<std::size_t>(ATSPI_STATE_SHOWING);
    return index / 32 < words.size() && ((words[index / 32] >> (index % 32)) & 1u);
}

} // namespace

std::vector<AccessibleControl> accessibleControls(pid_t pid) {
    std::vector<AccessibleControl> controls;
    std::shared_ptr<ATSPIBus> bus = ATSPIBus::shared();
    if (!bus) return controls;
    const std::optional<ATSPIBus::Application> application = bus->application(pid);
    if (!application) return controls;
    std::function<void(const std::shared_ptr<ATSPINode>&)> visit =
        [&](const std::shared_ptr<ATSPINode>& node) {
            // Each level of recursion adds one entry first, so this cap bounds the depth as well
            // as the list, even if the tree loops back on itself.
            if (controls.size() >= kMaxNodes) return;
            // Names come from the same driver the demo scripts use, so this walk also shows it
            // can read a Qt application without bringing it down.
            controls.push_back({node->role(), node->title(), showing(*bus, node->ref()), node});
            for (const std::shared_ptr<AXNode>& child : node->children())
                if (auto atspiChild = std::dynamic_pointer_cast<ATSPINode>(child)) visit(atspiChild);
        };
    visit(std::make_shared<ATSPINode>(bus, application->ref));
    return controls;
}

std::string describeAccessible(pid_t pid) {
    std::shared_ptr<ATSPIBus> bus = ATSPIBus::shared();
    if (!bus) return "no accessibility bus";
    std::string text;
    if (!bus->application(pid)) {
        text = "process " + std::to_string(pid) + " is not on the accessibility bus; its applications:";
        for (const ATSPIBus::Application& application : bus->applications())
            text += "\n  " + application.name + " (pid " + std::to_string(application.processID) + ")";
        return text;
    }
    for (const AccessibleControl& control : accessibleControls(pid))
        text += "\n  " + control.role + " \"" + control.name + "\"" + (control.showing ? "" : " (hidden)");
    return text;
}

std::optional<AccessibleControl> findShowing(pid_t pid, const std::string& role, const std::string& name) {
    // The loop keeps the temporary list alive, so the match can be moved out of it.
    for (AccessibleControl& control : accessibleControls(pid))
        if (control.showing && control.role == role && control.name == name) return std::move(control);
    return std::nullopt;
}

} // namespace movlark::test
