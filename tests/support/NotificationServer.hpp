#pragma once

#include "XvfbSession.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace movlark::test {

// dbusmock's notification server on the session bus this process points at (a DBusSession),
// logging every call it receives to a file: what the desktop would show the user. Fails the test,
// naming the Debian package, when it does not come up. Ends with the object.
class NotificationServer {
public:
    NotificationServer();
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    bool started() const { return started_; }
    // Every call so far, one a line ("<time> Notify "Movlark" 0 "movlark" "<title>" "<body>" …").
    std::string calls() const;

private:
    std::filesystem::path log_;
    std::unique_ptr<BackgroundProcess> process_;
    bool started_ = false;
};

} // namespace movlark::test
