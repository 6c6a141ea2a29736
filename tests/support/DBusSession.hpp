#pragma once

#include "ScopedEnvironment.hpp"
#include "XvfbSession.hpp"

#include <memory>
#include <set>
#include <string>

#include <sys/types.h>

namespace movlark::test {

// The running processes that the bus at `address` started for its clients by D-Bus activation,
// and what those started in turn: a client asks for a name (a desktop's virtual file systems, a
// keyring, the accessibility registry) and the bus starts its service with the bus's address in
// DBUS_STARTER_ADDRESS, which the service's own children inherit. They belong to the bus, not to
// the client: on a user's desktop the same request reaches the user's session bus and its services.
std::set<pid_t> processesStartedByBus(const std::string& address);

// Ends processesStartedByBus(address): SIGTERM, up to 5 s to end, then SIGKILL. Those this process
// adopted (as a child subreaper) are reaped.
void endProcessesStartedByBus(const std::string& address);

// A private D-Bus session bus for one test, on a Unix socket in the test's home (no TCP).
// DBUS_SESSION_BUS_ADDRESS points this process (and the programs it starts) at it until the
// session ends, and the services the bus started end with it. Fails the test, naming the Debian
// package, when dbus-daemon is missing or the bus does not answer.
class DBusSession {
public:
    DBusSession();
    ~DBusSession();
    DBusSession(const DBusSession&) = delete;
    DBusSession& operator=(const DBusSession&) = delete;

    bool started() const { return started_; }
    // "unix:path=<home>/dbus/bus".
    const std::string& address() const { return address_; }
    // The services the bus has started so far and that still run (processesStartedByBus).
    std::set<pid_t> services() const { return processesStartedByBus(address_); }

private:
    std::unique_ptr<BackgroundProcess> process_;
    std::unique_ptr<ScopedEnvironment> environment_;
    std::string address_;
    bool started_ = false;
};

} // namespace movlark::test
