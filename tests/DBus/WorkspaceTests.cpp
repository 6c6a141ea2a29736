#include "Platform/Workspace.hpp"

#include "support/DBusSession.hpp"
#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace movlark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file manager on the session bus that prints "ready" once it owns its name, then one line
// per ShowItems call: the URIs and the startup id.
constexpr const char* kFakeFileManager = R"(
import sys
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

TEST(Workspace, RevealAsksTheFileManagerForTheFileWithItsPathEncoded) {
    // The system's Python: that is where the Debian package puts its GObject bindings.
    const fs::path python = "/usr/bin/python3";
    ASSERT_TRUE(fs::exists(python))
        << "needs /usr/bin/python3 with GObject bindings (Debian packages python3, python3-gi)";
    test::DBusSession bus;
    ASSERT_TRUE(bus.started());
    test::BackgroundProcess fileManager({python.string(), "-c", kFakeFileManager});
    ASSERT_EQ(fileManager.readLine(10s), "ready")
        << "the stand-in file manager did not start (python3-gi missing?)";

    const fs::path file = test::makeTempDir("out") / "Movlark Diagnostics #1 ü.zip";
    Workspace::revealSelecting(file);
    const auto line = fileManager.readLine(10s);
    ASSERT_TRUE(line);
    std::string encoded = file.parent_path().string() + "/Movlark%20Diagnostics%20%231%20%C3%BC.zip";
    EXPECT_EQ(*line, "ShowItems file://" + encoded + " ''");
}

TEST(Workspace, WithoutAFileManagerTheFolderIsOpenedByArgv) {
    // A stand-in xdg-open first on PATH that records its arguments, one a line.
    const fs::path bin = test::makeTempDir("bin");
    const fs::path record = test::makeTempDir("record") / "args";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record.string()
               << "'; done\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0755);
    test::DBusSession bus; // a bus, but no file manager on it
    ASSERT_TRUE(bus.started());
    test::ScopedEnvironment environment;
    environment.set("PATH", bin.string() + ":" + std::getenv("PATH"));

    const fs::path folder = test::makeTempDir("odd; $(touch pwned) folder");
    Workspace::revealSelecting(folder / "archive.zip");
    ASSERT_TRUE(test::eventually([&] { return !test::readFileText(record).empty(); }, 10s));
    EXPECT_EQ(test::readFileText(record), folder.string() + "\n") << "one argument: the folder itself";
    EXPECT_FALSE(fs::exists("pwned"));
}

} // namespace
} // namespace movlark
