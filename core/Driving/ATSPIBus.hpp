#pragma once

#include "Platform/PrivateDBus.hpp"

#include <dbus/dbus.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace movlark {

// The accessibility bus over a private libdbus connection of this process: $AT_SPI_BUS_ADDRESS,
// else the address the session bus gives (org.a11y.Bus.GetAddress), as the permission probe
// finds it. It adds no match rules, so no events queue up on it, and it speaks AT-SPI's D-Bus
// interfaces directly, which lets a walk send a whole level's requests before waiting for any
// answer. (libatspi's own connection is not used: without a running GLib main loop its event
// handlers re-enter the connection from inside a dispatch and hang.) Thread-safe.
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

    // The process's bus, connected on first use and again after a disconnection; null when no
    // accessibility bus can be reached.
    static std::shared_ptr<ATSPIBus> shared();
    ~ATSPIBus();

    DBusConnection* connection() const { return connection_; }

    // Sends every call (at most `window` waiting at a time) and returns the answers in order: an
    // empty pointer for an error reply, a timeout or a call that could not be sent.
    std::vector<DBusMessagePtr> callAll(std::vector<DBusMessagePtr> calls) const;
    DBusMessagePtr call(DBusMessagePtr call) const;

    // The applications the registry knows, in its order, with their processes (the bus's
    // GetConnectionUnixProcessID, as libatspi finds them) and names.
    std::vector<Application> applications() const;
    // The application of `pid`, if it is on the bus.
    std::optional<Application> application(int32_t pid) const;
    // An application's top-level children with what the window choice needs.
    std::vector<Window> windows(const ObjectRef& application) const;

    // How long one call may take before it counts as failed.
    static constexpr int callTimeoutMs = 5000;
    // Calls waiting for an answer at once, during callAll.
    static constexpr std::size_t pipelineWindow = 2048;

    // Takes over a connection that is open and registered.
    explicit ATSPIBus(DBusConnection* connection) : connection_(connection) {}
    ATSPIBus(const ATSPIBus&) = delete;
    ATSPIBus& operator=(const ATSPIBus&) = delete;

private:
    DBusConnection* connection_; // private; closed with the last user
};

// A method call to `ref`; null only when out of memory.
DBusMessagePtr atspiMethodCall(const ATSPIBus::ObjectRef& ref, const char* interface, const char* method);
// Properties.Get of one property of the Accessible interface. Asked one at a time: Qt 6.4's bridge
// reads a second argument from every Properties call, so a one-argument GetAll makes it read past
// the message and brings the application down.
DBusMessagePtr atspiPropertyCall(const ATSPIBus::ObjectRef& ref, const char* property);
// The string in a Properties.Get answer's variant; empty for an answer of another shape.
std::string readVariantString(DBusMessage* reply);

// Serialises the uses of libatspi's functions in this process (it is not thread-safe).
std::mutex& atspiLibraryMutex();

} // namespace movlark
