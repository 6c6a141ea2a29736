#pragma once

#include "ScopedEnvironment.hpp"
#include "XvfbSession.hpp"

#include <memory>
#include <string>

namespace movlark::test {

// A private D-Bus session bus for one test, on a Unix socket in the test's home (no TCP).
// DBUS_SESSION_BUS_ADDRESS points this process (and the programs it starts) at it until the
// session ends. Fails the test, naming the Debian package, when dbus-daemon is missing or the
// bus does not answer.
class DBusSession {
public:
    DBusSession();
    ~DBusSession();
    DBusSession(const DBusSession&) = delete;
    DBusSession& operator=(const DBusSession&) = delete;

    bool started() const { return started_; }
    // "unix:path=<home>/dbus/bus".
    const std::string& address() const { return address_; }

private:
    std::unique_ptr<BackgroundProcess> process_;
    std::unique_ptr<ScopedEnvironment> environment_;
    std::string address_;
    bool started_ = false;
};

} // namespace movlark::test
