/*
 * Talks to the accessibility bus in plain D-Bus messages: it finds the bus address, keeps one
 * shared private connection and turns replies into applications, windows and state bits. The
 * requests of a bus object pass through callAll, which sends a batch and files each answer under
 * the index of its call. Listing applications or windows takes two rounds, first one call for the
 * child references, then a batch with two calls per child. Missing or misshapen replies become
 * empty or zero values rather than errors.
 */
#include "Driving/ATSPIBus.hpp"

#include "Platform/SessionBus.hpp"

#include <atspi/atspi-constants.h>

#include <cstdlib>
#include <deque>

namespace movlark {

namespace {

// Drops the reference that dbus_connection_send_with_reply hands to the caller for each pending
// call.
struct PendingUnref {
    void operator()(DBusPendingCall* pending) const { dbus_pending_call_unref(pending); }
};
using PendingPtr = std::unique_ptr<DBusPendingCall, PendingUnref>;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// The registry's root object, whose children are the applications on the bus.
const ATSPIBus::ObjectRef kDesktop{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};

// An answer when the pending call got a method return; empty for errors and timeouts.
DBusMessagePtr answerOf(DBusPendingCall* pending) {
    // Blocks until a reply or the call's timeout. libdbus reports a timeout as an error message,
    // so the type check below turns it into an empty answer too. Stealing the reply passes its
    // ownership to the caller.
    dbus_pending_call_block(pending);
    DBusMessagePtr reply(dbus_pending_call_steal_reply(pending));
    if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return {};
    return reply;
}

// $AT_SPI_BUS_ADDRESS, else what the session bus's accessibility launcher says.
std::string accessibilityAddress() {
    // A variable that is set but empty counts as unset.
    if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS"); given && *given) return given;
    const std::string session = sessionBusAddress();
    if (session.empty()) return {};
    // This connection to the session bus serves the one lookup and is not the one the ATSPIBus
    // object uses.
    DBusConnectionPtr connection = openPrivateBus(session);
    if (!connection) return {};
    DBusMessagePtr call(
        dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (!call) return {};
    DBusError error;
    dbus_error_init(&error);
    DBusMessagePtr reply(dbus_connection_send_with_reply_and_block(connection.get(), call.get(),
                                                                   ATSPIBus::callTimeoutMs, &error));
    if (!reply) {
        dbus_error_free(&error);
        return {};
    }
    const char* address = nullptr;
    if (!dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) {
        dbus_error_free(&error);
        return {};
    }
    // The address points into the reply, so it is copied into the returned string before the reply
    // is released.
    return address ? address : "";
}

// Reads an array of (bus name, object path) structs. Entries of another shape are skipped, as are
// those with an empty bus name or the null path, which AT-SPI uses for "no object". The result can
// therefore be shorter than the array.
std::vector<ATSPIBus::ObjectRef> readRefs(DBusMessage* reply) {
    std::vector<ATSPIBus::ObjectRef> refs;
    DBusMessageIter it, array;
    if (!reply || !dbus_message_iter_init(reply, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return refs;
    dbus_message_iter_recurse(&it, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&array)) {
        DBusMessageIter member;
        dbus_message_iter_recurse(&array, &member);
        const char* busName = nullptr;
        const char* path = nullptr;
        if (dbus_message_iter_get_arg_type(&member) != DBUS_TYPE_STRING) continue;
        dbus_message_iter_get_basic(&member, &busName);
        if (!dbus_message_iter_next(&member) ||
            dbus_message_iter_get_arg_type(&member) != DBUS_TYPE_OBJECT_PATH)
            continue;
        dbus_message_iter_get_basic(&member, &path);
        if (busName && *busName && path && std::string_view(path) != "/org/a11y/atspi/null")
            refs.push_back({busName, path});
    }
    return refs;
}

// T must be the C type libdbus uses for `type`, because the value is written straight into it:
// dbus_uint32_t for DBUS_TYPE_UINT32. The type check before the read keeps a reply of another
// shape from being written there.
template <typename T> std::optional<T> readBasic(DBusMessage* reply, int type) {
    DBusMessageIter it;
    if (!reply || !dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != type)
        return std::nullopt;
    T value{};
    dbus_message_iter_get_basic(&it, &value);
    return value;
}

// An empty list, from a failed call or another reply shape, makes hasState answer false for every
// state.
std::vector<uint32_t> readStateWords(DBusMessage* reply) {
    std::vector<uint32_t> words;
    DBusMessageIter it, array;
    if (!reply || !dbus_message_iter_init(reply, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return words;
    dbus_message_iter_recurse(&it, &array);
    for (; dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32; dbus_message_iter_next(&array)) {
        dbus_uint32_t word = 0;
        dbus_message_iter_get_basic(&array, &word);
        words.push_back(word);
    }
    return words;
}

// Bit number `state` counted across the words: state 33 is bit 1 of word 1. The size check comes
// first, so a short list is not read past its end.
bool hasState(const std::vector<uint32_t>& words, AtspiStateType state) {
    const auto index = static_cast<std::size_t>(state);
    return index / 32 < words.size() && ((words[index / 32] >> (index % 32)) & 1u);
}

// Appends one string, or two when `second` is given. A null message passes through and a failed
// append returns null, so running out of memory shows up later as an empty answer from callAll
// instead of needing a check at each caller.
DBusMessagePtr withStrings(DBusMessagePtr message, const char* first, const char* second = nullptr) {
    if (!message) return message;
    bool appended =
        second ? dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &first, DBUS_TYPE_STRING, &second,
                                          DBUS_TYPE_INVALID)
               : dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &first, DBUS_TYPE_INVALID);
    return appended ? std::move(message) : DBusMessagePtr();
}

} // namespace

std::mutex& atspiLibraryMutex() {
    static std::mutex mutex;
    return mutex;
}

// The object owns the raw pointer given to its constructor. A private libdbus connection has to be
// closed explicitly, not merely unreferenced.
ATSPIBus::~ATSPIBus() {
    DBusConnectionClose()(connection_);
}

std::shared_ptr<ATSPIBus> ATSPIBus::shared() {
    static std::mutex mutex;
    static std::shared_ptr<ATSPIBus> bus;
    static std::string busAddress;
    // Looked up before the lock is taken, since the lookup may wait on the session bus for up to
    // callTimeoutMs. It runs on each call, so a changed address is noticed and leads to a new
    // connection.
    const std::string address = accessibilityAddress();
    std::lock_guard lock(mutex);
    if (address.empty()) return nullptr;
    if (bus && busAddress == address && dbus_connection_get_is_connected(bus->connection())) return bus;
    DBusConnectionPtr connection = openPrivateBus(address);
    if (!connection) return nullptr;
    // Replacing the shared pointer does not cut off callers that still hold the previous bus; that
    // one closes when its last holder lets go.
    bus = std::make_shared<ATSPIBus>(connection.release());
    busAddress = address;
    return bus;
}

std::string readVariantString(DBusMessage* reply) {
    DBusMessageIter it, variant;
    if (!reply || !dbus_message_iter_init(reply, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
        return {};
    dbus_message_iter_recurse(&it, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING) return {};
    const char* value = nullptr;
    dbus_message_iter_get_basic(&variant, &value);
    return value ? value : "";
}

// Properties.Get takes the interface name first, then the property name.
DBusMessagePtr atspiPropertyCall(const ATSPIBus::ObjectRef& ref, const char* property) {
    return withStrings(atspiMethodCall(ref, "org.freedesktop.DBus.Properties", "Get"), kAccessible, property);
}

DBusMessagePtr atspiMethodCall(const ATSPIBus::ObjectRef& ref, const char* interface, const char* method) {
    return DBusMessagePtr(
        dbus_message_new_method_call(ref.busName.c_str(), ref.path.c_str(), interface, method));
}

std::vector<DBusMessagePtr> ATSPIBus::callAll(std::vector<DBusMessagePtr> calls) const {
    // One slot per call, filled by index; a null call or one that could not be sent leaves its
    // slot empty, so callers can rely on positions.
    std::vector<DBusMessagePtr> answers(calls.size());
    std::deque<std::pair<std::size_t, PendingPtr>> waiting;
    auto collectOldest = [&] {
        answers[waiting.front().first] = answerOf(waiting.front().second.get());
        waiting.pop_front();
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (!calls[i]) continue;
        // With 2048 calls waiting, the next one is sent only after the oldest has been answered or
        // has timed out, which bounds the number of outstanding requests.
        if (waiting.size() >= pipelineWindow) collectOldest();
        DBusPendingCall* pending = nullptr;
        if (!dbus_connection_send_with_reply(connection_, calls[i].get(), &pending, callTimeoutMs) ||
            !pending)
            continue; // out of memory or disconnected: this answer stays empty
        waiting.emplace_back(i, PendingPtr(pending));
    }
    // Pushes out what is still queued before the wait for the remaining answers begins.
    dbus_connection_flush(connection_);
    while (!waiting.empty())
        collectOldest();
    return answers;
}

DBusMessagePtr ATSPIBus::call(DBusMessagePtr message) const {
    std::vector<DBusMessagePtr> calls;
    calls.push_back(std::move(message));
    // callAll returns as many answers as it got calls, so there is exactly one here, possibly
    // empty.
    return std::move(callAll(std::move(calls)).front());
}

std::vector<ATSPIBus::Application> ATSPIBus::applications() const {
    std::vector<Application> result;
    for (ObjectRef& ref : readRefs(call(atspiMethodCall(kDesktop, kAccessible, "GetChildren")).get()))
        result.push_back({std::move(ref), 0, {}});
    std::vector<DBusMessagePtr> calls;
    for (const Application& app : result) {
        // Two entries are pushed per application even if a message is null, so application i has
        // its process id at 2 * i and its name at 2 * i + 1: application 3 uses answers 6 and 7.
        calls.push_back(withStrings(DBusMessagePtr(dbus_message_new_method_call(
                                        "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "GetConnectionUnixProcessID")),
                                    app.ref.busName.c_str()));
        calls.push_back(atspiPropertyCall(app.ref, "Name"));
    }
    std::vector<DBusMessagePtr> answers = callAll(std::move(calls));
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i].processID = static_cast<int32_t>(
            readBasic<dbus_uint32_t>(answers[2 * i].get(), DBUS_TYPE_UINT32).value_or(0));
        result[i].name = readVariantString(answers[2 * i + 1].get());
    }
    return result;
}

std::optional<ATSPIBus::Application> ATSPIBus::application(int32_t pid) const {
    // applications() gives process id 0 to an application whose process could not be found, so a
    // request for 0 must not match one of those.
    if (pid <= 0) return std::nullopt;
    for (Application& app : applications())
        if (app.processID == pid) return std::move(app);
    return std::nullopt;
}

std::vector<ATSPIBus::Window> ATSPIBus::windows(const ObjectRef& application) const {
    std::vector<Window> result;
    for (ObjectRef& ref : readRefs(call(atspiMethodCall(application, kAccessible, "GetChildren")).get()))
        result.push_back({std::move(ref)});
    // Role and state are asked for in pairs, so window i reads answers 2 * i and 2 * i + 1. If a
    // call fails, the role stays 0 or the three flags stay false, and the window is still listed.
    std::vector<DBusMessagePtr> calls;
    for (const Window& window : result) {
        calls.push_back(atspiMethodCall(window.ref, kAccessible, "GetRole"));
        calls.push_back(atspiMethodCall(window.ref, kAccessible, "GetState"));
    }
    std::vector<DBusMessagePtr> answers = callAll(std::move(calls));
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i].role = readBasic<dbus_uint32_t>(answers[2 * i].get(), DBUS_TYPE_UINT32).value_or(0);
        const std::vector<uint32_t> states = readStateWords(answers[2 * i + 1].get());
        result[i].active = hasState(states, ATSPI_STATE_ACTIVE);
        result[i].modal = hasState(states, ATSPI_STATE_MODAL);
        result[i].showing = hasState(states, ATSPI_STATE_SHOWING);
    }
    return result;
}

} // namespace movlark
