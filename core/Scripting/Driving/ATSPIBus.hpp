#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

struct DBusMessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using DBusMessagePtr = std::unique_ptr<DBusMessage, DBusMessageUnref>;

// The accessibility bus as libatspi reaches it. libatspi is started once per process and keeps
// its one connection; this hands that connection out for plain D-Bus calls, which let a walk send
// a whole level's requests before waiting for any answer (libatspi's own calls wait for each
// answer in turn). libatspi itself is not thread-safe: its calls go through libraryMutex().
class ATSPIBus {
public:
    // An accessible object: the application's bus name and the object's path.
    struct ObjectRef {
        std::string busName;
        std::string path;
        friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
    };

    // An application on the bus, as the registry lists it.
    struct Application {
        ObjectRef ref;
        int32_t processID = 0;
        std::string name;
    };

    // One top-level child (window) of an application.
    struct Window {
        ObjectRef ref;
        uint32_t role = 0; // AtspiRole
        bool active = false;
        bool modal = false;
        bool showing = false;
    };

    // The process's bus; null when libatspi cannot reach an accessibility bus.
    static std::shared_ptr<ATSPIBus> shared();

    DBusConnection* connection() const { return connection_; }

    // Sends every call (at most `window` waiting at a time) and returns the answers in order: an
    // empty pointer for an error reply, a timeout or a call that could not be sent.
    std::vector<DBusMessagePtr> callAll(std::vector<DBusMessagePtr> calls) const;
    DBusMessagePtr call(DBusMessagePtr call) const;

    // The applications the registry knows, in its order (libatspi).
    std::vector<Application> applications() const;
    // The application of `pid`, if it is on the bus.
    std::optional<Application> application(int32_t pid) const;
    // An application's top-level children with what the window choice needs (libatspi).
    std::vector<Window> windows(const ObjectRef& application) const;

    // How long one call may take before it counts as failed.
    static constexpr int callTimeoutMs = 5000;
    // Calls waiting for an answer at once, during callAll.
    static constexpr std::size_t pipelineWindow = 2048;

    explicit ATSPIBus(DBusConnection* connection) : connection_(connection) {}

private:
    DBusConnection* connection_; // libatspi's; never closed
};

// A method call to `ref`; null only when out of memory.
DBusMessagePtr atspiMethodCall(const ATSPIBus::ObjectRef& ref, const char* interface, const char* method);

// Serialises every use of libatspi's own functions in this process.
std::mutex& atspiLibraryMutex();

} // namespace movlark
