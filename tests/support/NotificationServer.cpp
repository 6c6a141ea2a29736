/*
 * Starts a mock notification daemon as a child process and holds the constructor until the session
 * bus reports an owner for the notification name, so that what a test sends afterwards has a
 * receiver. The child logs to a file in a fresh temp folder, and calls() rereads that file whole
 * each time.
 */
#include "NotificationServer.hpp"

#include "Eventually.hpp"
#include "TestEnvironment.hpp"
#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace movlark::test {

namespace {

// The system's Python: that is where Debian puts python3-dbusmock.
constexpr const char* kPython = "/usr/bin/python3";

} // namespace

NotificationServer::NotificationServer() : log_(makeTempDir("notices") / "calls.log") {
    // ADD_FAILURE only records the failure, hence the return: process_ stays null and started_
    // false.
    if (!std::filesystem::exists(kPython)) {
        ADD_FAILURE() << "needs /usr/bin/python3 (Debian package python3)";
        return;
    }
    const std::filesystem::path gdbus = requireProgram("gdbus", "libglib2.0-bin");
    process_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{kPython, "-m", "dbusmock", "--template", "notification_daemon", "-l", log_.string()},
        true);
    // A running process may not have claimed its name yet, so the bus itself is asked.
    started_ = eventually(
        [&] {
            return runProgram({gdbus.string(), "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                               "org.freedesktop.Notifications"})
                       .out.find("true") != std::string::npos;
        },
        std::chrono::seconds(15));
    if (!started_) ADD_FAILURE() << "no notification server (Debian package python3-dbusmock)";
}

NotificationServer::~NotificationServer() {
    // Null when Python was not found.
    if (process_) process_->terminate();
}

std::string NotificationServer::calls() const {
    // No log file yet counts as no calls.
    return std::filesystem::exists(log_) ? readFileText(log_) : std::string();
}

} // namespace movlark::test
