/*
 * Provides a cancellable wait, a request to the desktop's file manager and a lookup of the home
 * folder. The wait sleeps on a condition nobody signals, so the deadline or the task's
 * cancellation ends it. The folder request blocks on a private bus connection and reports failures
 * as ScriptError through one helper.
 */
#include "Driving/X11WindowManagerSeams.hpp"

#include "Driving/ScriptError.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Platform/PrivateDBus.hpp"
#include "Platform/SessionBus.hpp"
#include "Platform/Workspace.hpp"

#include <dbus/dbus.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace movlark::wmseams {

namespace {

constexpr int kDBusTimeoutMs = 5000;

struct DBusErrorHolder {
    DBusError error;
    DBusErrorHolder() { dbus_error_init(&error); }
    ~DBusErrorHolder() { dbus_error_free(&error); }
    std::string text() const { return dbus_error_is_set(&error) ? error.message : "no answer"; }
};

[[noreturn]] void fileManagerFailed(const std::string& why) {
    throw ScriptError::runtimeError(0, "The file manager did not show the folder: " + why);
}

} // namespace

void monotonicSleep(double seconds) {
    CurrentTask::checkCancelled();
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(seconds));
    // The constant false predicate sends spurious wake-ups back to waiting. A stop request returns
    // early, and the check below turns that into an exception.
    never.wait_until(lock, CurrentTask::token(), until, [] { return false; });
    CurrentTask::checkCancelled();
}

void showFolderOverDBus(const std::string& uri) {
    std::string address = sessionBusAddress();
    if (address.empty()) fileManagerFailed("no session bus");
    std::string why;
    DBusConnectionPtr bus = openPrivateBus(address, &why);
    if (!bus) fileManagerFailed(why);
    DBusErrorHolder error;

    DBusMessagePtr call(dbus_message_new_method_call("org.freedesktop.FileManager1",
                                                     "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowFolders"));
    if (!call) fileManagerFailed("out of memory");
    const char* folder = uri.c_str();
    // libdbus takes an array as the address of a pointer to its first element, hence the extra
    // indirection for one URI.
    const char** folders = &folder;
    const char* startupId = "";
    if (!dbus_message_append_args(call.get(), DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &folders, 1,
                                  DBUS_TYPE_STRING, &startupId, DBUS_TYPE_INVALID))
        fileManagerFailed("out of memory");
    // An error reply also comes back as null with the error filled in, so one test covers refusal
    // and timeout.
    DBusMessagePtr reply(
        dbus_connection_send_with_reply_and_block(bus.get(), call.get(), kDBusTimeoutMs, &error.error));
    if (!reply) fileManagerFailed(error.text());
}

std::string homeFolderURI() {
    std::string home;
    // An empty HOME counts as unset; with no password entry either, fileURI gets an empty path.
    if (const char* value = std::getenv("HOME"); value && *value)
        home = value;
    else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        home = entry->pw_dir;
    return Workspace::fileURI(home);
}

} // namespace movlark::wmseams
