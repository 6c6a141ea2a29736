#include "DBusSession.hpp"

#include "TestEnvironment.hpp"

#include <chrono>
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
        RunResult reply =
            runProgram({sender.string(), "--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"});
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
    environment_ = std::make_unique<ScopedEnvironment>();
    environment_->set("DBUS_SESSION_BUS_ADDRESS", address_);
}

DBusSession::~DBusSession() {
    environment_.reset();
    if (process_) process_->terminate();
}

} // namespace movlark::test
