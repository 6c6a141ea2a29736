#include "DBusSession.hpp"

#include "TestEnvironment.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace movlark::test {

DBusSession::DBusSession() {
    std::filesystem::path daemon = requireProgram("dbus-daemon", "dbus-daemon");
    std::filesystem::path sender = requireProgram("dbus-send", "dbus-bin");
    std::filesystem::path folder = makeTempDir("dbus");
    address_ = "unix:path=" + (folder / "bus").string();
    process_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
        daemon.string(), "--session", "--nofork", "--nopidfile", "--address=" + address_});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        RunResult reply = runProgram({sender.string(), "--bus=" + address_, "--print-reply",
                                      "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus.GetId"});
        if (reply.exitCode == 0) {
            started_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!started_) {
        ADD_FAILURE() << "the private D-Bus session bus did not answer at " << address_;
        return;
    }
    if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previousAddress_ = previous;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

DBusSession::~DBusSession() {
    if (started_) {
        if (previousAddress_)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress_->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (process_) process_->terminate();
}

} // namespace movlark::test
