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
    const std::filesystem::path log = folder / "dbus-daemon.log";
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{daemon.string(), "--session", "--nofork", "--nopidfile", "--address=" + address_},
        log);
    // A loaded machine can take many seconds; a daemon that ended will not answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (std::chrono::steady_clock::now() < deadline && !process_->ended()) {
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
        ADD_FAILURE() << "the private D-Bus session bus did not answer at " << address_
                      << (process_->ended() ? " (dbus-daemon ended)" : "") << "; " << logTail(log);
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
