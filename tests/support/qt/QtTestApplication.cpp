#include "support/qt/QtTestApplication.hpp"

#include "support/DBusSession.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#ifndef MOVLARK_TEST_LABEL
#define MOVLARK_TEST_LABEL "unit"
#endif

namespace movlark::test {

namespace {

struct Services {
    // The services run in a home of their own: the test's home goes away when the test ends, and
    // with it the sockets of the buses and the accessibility bus that the next tests still use.
    std::unique_ptr<PrivateHome> home;
    std::unique_ptr<ScopedEnvironment> environment;
    std::unique_ptr<DBusSession> bus;
    std::unique_ptr<XvfbSession> x11;
    std::unique_ptr<BackgroundProcess> accessibilityBus;
    int argc = 1;
    char name[16] = "movlark-tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};

Services* gServices = nullptr;

// Tears the application down after the last test, then the services under it.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (!gServices) return;
        gServices->app.reset();
        gServices->accessibilityBus.reset();
        gServices->x11.reset();
        gServices->bus.reset();
        gServices->environment.reset();
        gServices->home.reset();
        delete gServices;
        gServices = nullptr;
    }
};

const bool gRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
    return true;
}();

// Waits until the accessibility bus launcher answers on the session bus.
bool accessibilityBusReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        RunResult reply = runProgram({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                      "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
        if (reply.exitCode == 0 && reply.out.find("unix:") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

QApplication& qtApplication() {
    if (gServices) return *gServices->app;
    (void)gRegistered;
    gServices = new Services();
    gServices->home = std::make_unique<PrivateHome>("movlark-test-services");
    const HomeInUse servicesHome(*gServices->home);
    gServices->environment = std::make_unique<ScopedEnvironment>();
    const std::string label = MOVLARK_TEST_LABEL;
    if (label == "x11" || label == "dbus") {
        // Qt connects to the session bus as it starts (the accessibility bridge, the tray). With
        // none set, libdbus autolaunches one bound to the display (dbus-launch, then a daemon):
        // started late, by Qt's own thread, on whatever the machine can spare, and not the
        // test's to wait for. Once, on a busy machine, LeakSanitizer reported at exit an
        // allocation of Qt's D-Bus code still held inside Qt. A bus the test set up itself
        // (a StatusNotifier host on it) is the one to use.
        if (label == "dbus" || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            gServices->bus = std::make_unique<DBusSession>();
        if (label == "dbus") {
            const std::filesystem::path launcher = "/usr/libexec/at-spi-bus-launcher";
            if (!std::filesystem::exists(launcher))
                ADD_FAILURE() << "at-spi-bus-launcher is missing: install the Debian package 'at-spi2-core'";
            gServices->accessibilityBus = std::make_unique<BackgroundProcess>(
                std::vector<std::string>{launcher.string(), "--launch-immediately"});
            if (!accessibilityBusReady()) ADD_FAILURE() << "the AT-SPI bus launcher did not answer";
            gServices->environment->set("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        }
        gServices->x11 = std::make_unique<XvfbSession>();
        gServices->environment->set("QT_QPA_PLATFORM", "xcb");
    } else {
        gServices->environment->set("QT_QPA_PLATFORM", "offscreen");
    }
    gServices->app = std::make_unique<QApplication>(gServices->argc, gServices->argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return *gServices->app;
}

} // namespace movlark::test
