#pragma once

#include <dbus/dbus.h>

#include <memory>
#include <string>

namespace movlark {

struct DBusConnectionClose {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using DBusConnectionPtr = std::unique_ptr<DBusConnection, DBusConnectionClose>;

struct DBusMessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using DBusMessagePtr = std::unique_ptr<DBusMessage, DBusMessageUnref>;

// A private libdbus connection of this process to the bus at `address`, registered with it
// (Hello). Its loss never exits the process (libdbus's default for a bus connection). Null on
// failure; then `errorText`, when given, receives libdbus's message.
DBusConnectionPtr openPrivateBus(const std::string& address, std::string* errorText = nullptr);

} // namespace movlark
