/*
 * Opens and registers a private bus connection, with both failing steps sharing one exit that
 * reports and frees the error.
 */
#include "Platform/PrivateDBus.hpp"

namespace movlark {

DBusConnectionPtr openPrivateBus(const std::string& address, std::string* errorText) {
    DBusError error;
    dbus_error_init(&error);
    const auto fail = [&]() -> DBusConnectionPtr {
        if (errorText) *errorText = dbus_error_is_set(&error) ? error.message : "no answer";
        dbus_error_free(&error);
        return nullptr;
    };
    DBusConnectionPtr connection(dbus_connection_open_private(address.c_str(), &error));
    if (!connection) return fail();
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
    // On failure here the smart pointer closes and unreferences the connection already opened.
    if (!dbus_bus_register(connection.get(), &error)) return fail();
    return connection;
}

} // namespace movlark
