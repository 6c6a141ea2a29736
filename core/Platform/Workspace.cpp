#include "Platform/Workspace.hpp"

#include "Platform/PrivateDBus.hpp"
#include "Platform/ProcessRunner.hpp"
#include "Platform/SessionBus.hpp"

#include <dbus/dbus.h>

#include <memory>
#include <mutex>
#include <string>

namespace movlark::Workspace {
namespace {

std::mutex overrideMutex;
Override currentOverride;

// Returns true when an override took the call.
bool handledByOverride(Action action, const std::filesystem::path& path) {
    Override handler;
    {
        std::lock_guard lock(overrideMutex);
        handler = currentOverride;
    }
    if (!handler) return false;
    handler(action, path);
    return true;
}

// A file manager has to answer within this, or the folder is opened instead.
constexpr int kDBusTimeoutMs = 2000;


// org.freedesktop.FileManager1.ShowItems([uri], ""); true when a file manager answered.
bool showItemsOverSessionBus(const std::filesystem::path& file) {
    const std::string address = sessionBusAddress();
    if (address.empty()) return false;
    DBusConnectionPtr connection = openPrivateBus(address);
    if (!connection) return false;
    DBusMessagePtr call(dbus_message_new_method_call("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems"));
    if (!call) return false;
    const std::string uri = fileURI(file);
    const char* uriText = uri.c_str();
    const char** uris = &uriText;
    const char* startupId = "";
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &uris, 1, DBUS_TYPE_STRING,
                                  &startupId, DBUS_TYPE_INVALID))
        return false;
    DBusError error;
    dbus_error_init(&error);
    DBusMessagePtr reply(
        dbus_connection_send_with_reply_and_block(connection.get(), call.get(), kDBusTimeoutMs, &error));
    if (!reply) {
        dbus_error_free(&error);
        return false;
    }
    return true;
}

bool openWithDesktop(const std::filesystem::path& path) {
    try {
        // argv, so a path is only ever a path; detached, because some handlers stay in the
        // foreground as long as the window they opened.
        ProcessRunner::spawnDetached({"xdg-open", path.string()});
        return true;
    } catch (const std::exception&) {
        // The caller is never stopped by it; it may say so.
        return false;
    }
}

} // namespace

std::string fileURI(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path.string()) {
        // ASCII letters and digits by value: isalnum would follow the locale.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

void revealSelecting(const std::filesystem::path& file) {
    if (handledByOverride(Action::revealSelecting, file)) return;
    if (showItemsOverSessionBus(file)) return;
    openWithDesktop(file.parent_path());
}

bool open(const std::filesystem::path& path) {
    if (handledByOverride(Action::open, path)) return true;
    return openWithDesktop(path);
}

Override setOverride(Override override) {
    std::lock_guard lock(overrideMutex);
    std::swap(currentOverride, override);
    return override;
}

} // namespace movlark::Workspace
