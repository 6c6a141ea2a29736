#include "Accessibility/SystemSettings.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

namespace movlark::SystemSettings {

namespace {

std::optional<bool> overrideFrom(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value) return std::nullopt;
    if (std::strcmp(value, "1") == 0) return true;
    if (std::strcmp(value, "0") == 0) return false;
    return std::nullopt;
}

// GSettings reads the desktop's values through dconf over the shared session-bus connection,
// which by default raises SIGTERM in the whole process when the bus goes away (a logout, or a
// test's private bus). A setting we only read must not end the application: keep the shared
// connection, and with it the process, alive when the bus closes.
// Tried again when the bus address has changed since a failed try: a bus that was not
// reachable at the first read (none yet, or a private one started later) would otherwise get a
// shared connection that still ends the process. An unchanged address is not tried again, so
// reads without a bus stay cheap.
void keepRunningWhenTheSessionBusCloses() {
    static std::mutex mutex;
    static bool kept = false;
    static std::optional<std::string> failedAddress;
    const std::lock_guard lock(mutex);
    if (kept) return;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string current = address ? address : "";
    if (failedAddress == current) return;
    failedAddress = current;
    // The reference is kept for the process's lifetime so that GIO never makes a fresh shared
    // connection that would end the process again.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        kept = true;
    }
}

// The boolean `key` of `schemaId`, or none when the schema or key is not installed (GSettings
// aborts the process when asked for an unknown schema, so look it up first).
std::optional<bool> desktopBoolean(const char* schemaId, const char* key) {
    keepRunningWhenTheSessionBusCloses();
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema) return std::nullopt;
    std::optional<bool> result;
    if (g_settings_schema_has_key(schema, key)) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        result = g_settings_get_boolean(settings, key) != FALSE;
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return result;
}

} // namespace

bool reduceMotion() {
    if (auto forced = overrideFrom("MOVLARK_REDUCE_MOTION")) return *forced;
    if (auto animations = desktopBoolean("org.gnome.desktop.interface", "enable-animations")) return !*animations;
    return false;
}

bool increaseContrast() {
    if (auto forced = overrideFrom("MOVLARK_INCREASE_CONTRAST")) return *forced;
    return desktopBoolean("org.gnome.desktop.a11y.interface", "high-contrast").value_or(false);
}

} // namespace movlark::SystemSettings
