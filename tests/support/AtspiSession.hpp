#pragma once

#include "DBusSession.hpp"
#include "ScopedEnvironment.hpp"
#include "XvfbSession.hpp"

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace movlark::test {

// An accessibility bus for one test: a private D-Bus session bus (DBusSession) and the AT-SPI bus
// launcher started on it (`/usr/libexec/at-spi-bus-launcher --launch-immediately`), on the
// current DISPLAY (start an XvfbSession first). Programs the test starts afterwards find it, and
// GTK applications expose their widgets on it. Fails the test, naming the Debian package, when a
// program is missing or the bus does not answer. The services either bus started (the accessibility
// registry; a desktop's virtual file systems or keyring that a client asked for) end with it.
class AtspiSession {
public:
    AtspiSession();
    ~AtspiSession();
    AtspiSession(const AtspiSession&) = delete;
    AtspiSession& operator=(const AtspiSession&) = delete;

    bool started() const { return started_; }
    // The accessibility bus ("unix:path=…").
    const std::string& accessibilityAddress() const { return accessibilityAddress_; }
    // The services the two buses have started so far and that still run (processesStartedByBus):
    // not the test's processes, nor those of the programs it ran.
    std::set<pid_t> busServices() const;

    // Starts the GTK test application (tests/WindowControlX11/dialog_fixture.py, python3-gi and
    // gir1.2-gtk-3.0) with `arguments`, its standard error captured, and waits until it prints
    // "ready" and its application is on the accessibility bus. Null, with a test failure, when it
    // does not get there within `timeout`.
    std::unique_ptr<BackgroundProcess>
    startFixture(const std::vector<std::string>& arguments,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    bool applicationsOnBus() const;

    std::unique_ptr<DBusSession> bus_;
    std::unique_ptr<BackgroundProcess> launcher_;
    ScopedEnvironment environment_;
    std::string accessibilityAddress_;
    bool started_ = false;
};

} // namespace movlark::test
