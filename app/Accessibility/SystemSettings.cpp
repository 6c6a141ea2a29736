#include "Accessibility/SystemSettings.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace movlark::SystemSettings {

namespace {

std::optional<bool> overrideFrom(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value) return std::nullopt;
    if (std::strcmp(value, "1") == 0) return true;
    if (std::strcmp(value, "0") == 0) return false;
    return std::nullopt;
}

// The boolean `key` of `schemaId`, or none when the schema or key is not installed (GSettings
// aborts the process when asked for an unknown schema, so look it up first).
std::optional<bool> desktopBoolean(const char* schemaId, const char* key) {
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
