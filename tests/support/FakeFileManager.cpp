/*
 * Runs a small Python script as a child process that claims the file manager's name on the session
 * bus and prints a line per call. The constructor waits for the script's first line, and
 * nextCall() reads the lines that follow. The destructor terminates the child if one was started.
 */
#include "FakeFileManager.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace movlark::test {

namespace {

// The system's Python: that is where Debian puts the GObject bindings.
constexpr const char* kPython = "/usr/bin/python3";

// Prints "ready" once it owns its name, then one line per call.
constexpr const char* kScript = R"(
from gi.repository import Gio, GLib
node = Gio.DBusNodeInfo.new_for_xml(
    '<node><interface name="org.freedesktop.FileManager1"><method name="ShowItems">'
    '<arg type="as" direction="in"/><arg type="s" direction="in"/></method></interface></node>')
def call(connection, sender, path, interface, method, parameters, invocation):
    uris, startup = parameters.unpack()
    print(method, ' '.join(uris), repr(startup), flush=True)
    invocation.return_value(None)
def acquired(connection, name):
    connection.register_object('/org/freedesktop/FileManager1', node.interfaces[0], call, None, None)
def owned(connection, name):
    print('ready', flush=True)
Gio.bus_own_name(Gio.BusType.SESSION, 'org.freedesktop.FileManager1', Gio.BusNameOwnerFlags.NONE,
                 acquired, owned, None)
GLib.MainLoop().run()
)";

} // namespace

FakeFileManager::FakeFileManager() {
    if (!std::filesystem::exists(kPython)) {
        ADD_FAILURE() << "needs /usr/bin/python3 with GObject bindings (Debian packages python3, python3-gi)";
        return;
    }
    process_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{kPython, "-c", kScript}, true);
    // The script registers its object before the name is requested, so "ready" means a call can be
    // answered. Reading the line here also keeps it out of nextCall()'s answers.
    ready_ = process_->readLine(std::chrono::seconds(10)) == "ready";
    if (!ready_) ADD_FAILURE() << "the stand-in file manager did not start (Debian package python3-gi)";
}

FakeFileManager::~FakeFileManager() {
    if (process_) process_->terminate();
}

std::optional<std::string> FakeFileManager::nextCall(std::chrono::milliseconds timeout) {
    // Null when the interpreter was absent. The script flushes each line before it replies, so the
    // line is written before the caller's call returns.
    if (!process_) return std::nullopt;
    return process_->readLine(timeout);
}

} // namespace movlark::test
