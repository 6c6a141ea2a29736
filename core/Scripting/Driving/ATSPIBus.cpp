/*
 * Reaches the accessibility bus in two ways. Listing applications and windows uses libatspi's own
 * functions, one answer at a time and under the library mutex. Plain method calls go straight to
 * the D-Bus connection, many in flight at once, and do not take that mutex. Failures are not
 * thrown: they show up as empty lists, empty pointers or default fields.
 */
#include "Scripting/Driving/ATSPIBus.hpp"

#include <atspi/atspi.h>

#include <deque>

namespace movlark {

namespace {

struct PendingUnref {
    void operator()(DBusPendingCall* pending) const { dbus_pending_call_unref(pending); }
};
using PendingPtr = std::unique_ptr<DBusPendingCall, PendingUnref>;

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// Copies the strings out, so the result stays valid after the accessible is released. An object
// without an application, bus name or path gives an empty reference, which callers test for.
ATSPIBus::ObjectRef refOf(AtspiAccessible* accessible) {
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    if (!object->app || !object->app->bus_name || !object->path) return {};
    return {object->app->bus_name, object->path};
}

// The error, if any, is only a failed read here.
template <typename Read> auto quietly(Read read) {
    // GLib needs the error pointer to start as null; a set error is owned and freed here, and the
    // second half of the pair is true when there was none.
    GError* error = nullptr;
    auto value = read(&error);
    std::unique_ptr<GError, GErrorFree> owned(error);
    return std::make_pair(value, owned == nullptr);
}

// An answer when the pending call got a method return; empty for errors and timeouts.
DBusMessagePtr answerOf(DBusPendingCall* pending) {
    // Blocks until this call has its reply or its timeout runs out; libdbus reports a timeout as
    // an error message, which the type test below turns into an empty answer.
    dbus_pending_call_block(pending);
    DBusMessagePtr reply(dbus_pending_call_steal_reply(pending));
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return {};
    return reply;
}

// The desktop with nothing remembered from earlier calls: libatspi keeps its lists up to date
// from events, which only arrive while a GLib main loop runs, and none runs here.
AtspiAccessible* freshDesktop() {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop) atspi_accessible_clear_cache(desktop);
    return desktop;
}

} // namespace

// A static inside the function is built on first use, so the mutex is ready even for callers that
// run during static initialisation.
std::mutex& atspiLibraryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<ATSPIBus> ATSPIBus::shared() {
    std::lock_guard lock(atspiLibraryMutex());
    // atspi_init: 0 the first time, 1 when it already ran; anything else: no bus.
    const int started = atspi_init();
    if (started != 0 && started != 1) return nullptr;
    DBusConnection* connection = atspi_get_a11y_bus();
    if (!connection || !dbus_connection_get_is_connected(connection)) return nullptr;
    static std::shared_ptr<ATSPIBus> bus;
    // A new wrapper is made only when libatspi hands out a different connection; holders of the
    // former wrapper keep it alive through their own pointer.
    if (!bus || bus->connection() != connection) bus = std::make_shared<ATSPIBus>(connection);
    return bus;
}

DBusMessagePtr atspiMethodCall(const ATSPIBus::ObjectRef& ref, const char* interface, const char* method) {
    return DBusMessagePtr(
        dbus_message_new_method_call(ref.busName.c_str(), ref.path.c_str(), interface, method));
}

std::vector<DBusMessagePtr> ATSPIBus::callAll(std::vector<DBusMessagePtr> calls) const {
    // One slot per call, filled by index, so answers line up with calls even when some are null or
    // fail to send.
    std::vector<DBusMessagePtr> answers(calls.size());
    std::deque<std::pair<std::size_t, PendingPtr>> waiting;
    auto collectOldest = [&] {
        answers[waiting.front().first] = answerOf(waiting.front().second.get());
        waiting.pop_front();
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!calls[i]) continue;
        // With the window of 2048 full, the oldest call is waited for before the next one is sent,
        // which bounds the number of outstanding replies.
        if (waiting.size() >= pipelineWindow) collectOldest();
        DBusPendingCall* pending = nullptr;
        if (!dbus_connection_send_with_reply(connection_, calls[i].get(), &pending, callTimeoutMs) ||
            !pending)
            continue; // out of memory or disconnected: this answer stays empty
        waiting.emplace_back(i, PendingPtr(pending));
    }
    // Pushes out what is still queued before the waiting starts.
    dbus_connection_flush(connection_);
    while (!waiting.empty())
        collectOldest();
    return answers;
}

DBusMessagePtr ATSPIBus::call(DBusMessagePtr message) const {
    std::vector<DBusMessagePtr> calls;
    calls.push_back(std::move(message));
    // callAll returns exactly as many answers as calls, so front() exists even when the message is
    // null.
    return std::move(callAll(std::move(calls)).front());
}

std::vector<ATSPIBus::Application> ATSPIBus::applications() const {
    std::vector<Application> result;
    std::lock_guard lock(atspiLibraryMutex());
    GPtr<AtspiAccessible> desktop(freshDesktop());
    if (!desktop) return result;
    auto [count, counted] =
        quietly([&](GError** e) { return atspi_accessible_get_child_count(desktop.get(), e); });
    if (!counted) return result;
    for (int i = 0; i < count; ++i) {
        // Only the value is used: a failed read and a missing child both come back null and are
        // skipped, so one vanished application does not end the listing.
        GPtr<AtspiAccessible> app(quietly([&](GError** e) {
                                      return atspi_accessible_get_child_at_index(desktop.get(), i, e);
                                  }).first);
        if (!app) continue;
        Application entry;
        entry.ref = refOf(app.get());
        if (entry.ref.busName.empty()) continue;
        auto [pid, known] =
            quietly([&](GError** e) { return atspi_accessible_get_process_id(app.get(), e); });
        // 0 marks an unknown process; application() therefore accepts positive ids only.
        entry.processID = known ? static_cast<int32_t>(pid) : 0;
        gchar* name = quietly([&](GError** e) { return atspi_accessible_get_name(app.get(), e); }).first;
        if (name) {
            entry.name = name;
            // The name is a GLib string owned by the caller, so it is freed once copied.
            g_free(name);
        }
        result.push_back(std::move(entry));
    }
    return result;
}

std::optional<ATSPIBus::Application> ATSPIBus::application(int32_t pid) const {
    // applications() takes the library mutex itself. Locking it here as well would deadlock, since
    // std::mutex is not recursive.
    for (Application& app : applications())
        if (app.processID == pid && pid > 0) return std::move(app);
    return std::nullopt;
}

std::vector<ATSPIBus::Window> ATSPIBus::windows(const ObjectRef& application) const {
    std::vector<Window> result;
    std::lock_guard lock(atspiLibraryMutex());
    // libatspi has no way to reach an object by its path; find the application again.
    GPtr<AtspiAccessible> desktop(freshDesktop());
    if (!desktop) return result;
    GPtr<AtspiAccessible> app;
    const int count =
        quietly([&](GError** e) { return atspi_accessible_get_child_count(desktop.get(), e); }).first;
    // Stops at the first child whose bus name and path both match; moving the candidate into app
    // keeps its reference beyond the loop.
    for (int i = 0; i < count && !app; ++i) {
        GPtr<AtspiAccessible> candidate(quietly([&](GError** e) {
                                            return atspi_accessible_get_child_at_index(desktop.get(), i, e);
                                        }).first);
        if (candidate && refOf(candidate.get()) == application) app = std::move(candidate);
    }
    if (!app) return result;
    // A failed count and an application without windows look the same to the caller: an empty
    // list.
    const int windows =
        quietly([&](GError** e) { return atspi_accessible_get_child_count(app.get(), e); }).first;
    for (int i = 0; i < windows; ++i) {
        GPtr<AtspiAccessible> child(
            quietly([&](GError** e) { return atspi_accessible_get_child_at_index(app.get(), i, e); }).first);
        if (!child) continue;
        Window window;
        window.ref = refOf(child.get());
        window.role = quietly([&](GError** e) { return atspi_accessible_get_role(child.get(), e); }).first;
        // Without a state set the three flags keep their default of false.
        GPtr<AtspiStateSet> states(atspi_accessible_get_state_set(child.get()));
        if (states) {
            window.active = atspi_state_set_contains(states.get(), ATSPI_STATE_ACTIVE);
            window.modal = atspi_state_set_contains(states.get(), ATSPI_STATE_MODAL);
            window.showing = atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING);
        }
        result.push_back(std::move(window));
    }
    return result;
}

} // namespace movlark
