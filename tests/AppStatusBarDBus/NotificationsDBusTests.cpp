/*
 * Drives the D-Bus notification backend against a mock server running as a separate Python
 * process, and checks texts, actions and click reactions. The fixture puts its own backend and
 * responders into NotificationManager's static state for one test and takes them out again.
 * NotificationManager::setup() has to run once the server is up, because the body escaping checked
 * here depends on the capabilities it offers. Notices are read back from the mock's log, while
 * clicks go out through gdbus and come back as signals that need Qt events to be processed.
 */
#include "Shell/NotificationManager.hpp"
#include "Encoding/OutputFormat.hpp"
#include "App/ui/DBusNotificationBackend.hpp"

#include "support/FakeFileManager.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The system's Python: that is where Debian puts python3-dbusmock and the GObject bindings.
constexpr const char* kPython = "/usr/bin/python3";

// dbusmock's notification server on the test's private bus, logging every call to a file.
class MockNotificationServer {
public:
    // Blocks until the server's name appears on the bus or the wait runs out; ready() then tells
    // which. The capabilities go into the JSON unescaped, so they must hold no quotes or
    // backslashes: "body actions" becomes {"capabilities": "body actions"}.
    explicit MockNotificationServer(const std::string& capabilities)
        : log_(test::makeTempDir("mock") / "calls.log") {
        std::vector<std::string> argv{kPython, "-m",         "dbusmock", "--template", "notification_daemon",
                                      "-l",    log_.string()};
        if (!capabilities.empty()) {
            argv.push_back("-p");
            argv.push_back("{\"capabilities\": \"" + capabilities + "\"}");
        }
        process_ = std::make_unique<test::BackgroundProcess>(argv, true);
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        // A started process is not yet a listening one, so the name on the bus is what counts.
        // Without a bus interface the && stops before the pointer is used.
        ready_ = bus && test::processEventsUntil(
                            [&] { return bus->isServiceRegistered("org.freedesktop.Notifications").value(); },
                            15000);
    }
    ~MockNotificationServer() {
        process_->terminate();
        // The next server must not meet this one's name on the bus.
        test::processEventsUntil(
            [] {
                return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    "org.freedesktop.Notifications");
            },
            5000);
    }

    bool ready() const { return ready_; }
    std::string calls() const { return test::readFileText(log_); }

    // The server reports a click on notice `id` (action "default" or a button's identifier).
    void click(uint id, const std::string& action) {
        // EmitSignal takes the signature "us" and a list of variants to match it, such as [<uint32
        // 2>, <'REVEAL_FILE_ACTION'>]. The type is spelled out because a bare number would be read
        // as a signed int32.
        const test::RunResult result = test::runProgram(
            {"gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
             "/org/freedesktop/Notifications", "--method", "org.freedesktop.DBus.Mock.EmitSignal",
             "org.freedesktop.Notifications", "ActionInvoked", "us",
             "[<uint32 " + std::to_string(id) + ">, <'" + action + "'>]"});
        // A failure here ends click() but lets the calling test run on.
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

private:
    fs::path log_;
    std::unique_ptr<test::BackgroundProcess> process_;
    bool ready_ = false;
};

class Notifications : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApplication();
        ASSERT_TRUE(fs::exists(kPython)) << "needs /usr/bin/python3 (Debian package python3)";
        test::requireProgram("gdbus", "libglib2.0-bin");
        backend = std::make_unique<DBusNotificationBackend>(QDBusConnection::sessionBus());
        // The deleter does nothing: the fixture's unique_ptr stays the sole owner, so the tests
        // can still query the backend that NotificationManager uses.
        NotificationManager::setBackend(std::shared_ptr<NotificationBackend>(backend.get(), [](auto*) {}));
        NotificationManager::Responders responders;
        responders.openAboutSettings = [this] { ++aboutOpened; };
        NotificationManager::setResponders(responders);
    }
    void TearDown() override {
        // Must come before the fixture is destroyed, since the handle points at its backend and
        // the responder captures this.
        NotificationManager::setBackend(nullptr);
        NotificationManager::setResponders({});
    }

    std::unique_ptr<DBusNotificationBackend> backend;
    int aboutOpened = 0;
};

TEST_F(Notifications, NoticesReachTheServerEscapedAndASavedNoticeRevealsItsFile) {
    MockNotificationServer server(""); // dbusmock's defaults include "body-markup"
    ASSERT_TRUE(server.ready()) << "dbusmock did not start (Debian package python3-dbusmock)";
    test::FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.ready());

    test::LogCapture log;
    NotificationManager::setup();
    EXPECT_TRUE(log.contains("Movlark: Notification authorization: granted=true, error=nil"));
    EXPECT_TRUE(backend->bodyMarkup());

    // The name needs both kinds of escaping: entities in the notice body, percent codes in the
    // file URI.
    const fs::path saved = test::makeTempDir("out") / "<b>bold & c.gif";
    NotificationManager::notifyCopiedToClipboard(12, OutputFormat::gif); // id 1
    NotificationManager::notifySavedToFile(saved, 12, OutputFormat::gif); // id 2
    NotificationManager::notifyError("Disk <b>full</b> & gone"); // id 3
    NotificationManager::notifyCLIUpdateAvailable("1.4.0");      // id 4

    const std::string calls = server.calls();
    for (const char* expected : {
             R"("GIF Copied" "GIF with 12 frames copied to clipboard.")",
             R"("GIF Saved" "Saved to &lt;b&gt;bold &amp; c.gif")",
             R"("Recording Error" "Disk &lt;b&gt;full&lt;/b&gt; &amp; gone")",
             R"("Movlark CLI update available" "Version 1.4.0 is available.")",
             R"("REVEAL_FILE_ACTION", "Show in File Manager")",
             R"("CLI_OPEN_SETTINGS", "Open Settings")",
         }) {
        SCOPED_TRACE(expected);
        EXPECT_NE(calls.find(expected), std::string::npos) << calls;
    }
    EXPECT_EQ(calls.find("<b>"), std::string::npos) << "no markup reaches a server that renders it";

    // Clicking the copied notice, an error, or another program's notice does nothing.
    server.click(1, "default");
    server.click(3, "default");
    server.click(99, "default");
    // Gives a wrong reaction time to arrive; checked straight away, the count would be 0 even with
    // a signal still under way.
    test::processEventsFor(300);
    EXPECT_EQ(aboutOpened, 0);

    server.click(2, "REVEAL_FILE_ACTION");
    std::optional<std::string> shown;
    ASSERT_TRUE(test::processEventsUntil([&] {
        shown = fileManager.nextCall(10ms);
        return shown.has_value();
    }));
    EXPECT_EQ(shown, "ShowItems file://" + saved.parent_path().string() + "/%3Cb%3Ebold%20%26%20c.gif ''");

    server.click(4, "default");
    EXPECT_TRUE(test::processEventsUntil([&] { return aboutOpened == 1; }));
    EXPECT_FALSE(fileManager.nextCall(200ms)) << "only the saved notice reveals anything";
}

TEST_F(Notifications, PlainTextServersGetTheBodyUnchangedAndAMissingServerOnlyLogs) {
    {
        test::LogCapture log;
        // No mock is running yet, so setup and delivery both fail, and the log is where that must
        // show.
        NotificationManager::setup();
        EXPECT_TRUE(log.containsSubstring("Movlark: Notification authorization: granted=false, error="));
        NotificationManager::notifyError("x");
        EXPECT_TRUE(log.containsSubstring("Movlark: Failed to deliver notification: "));
    }
    MockNotificationServer server("body actions");
    ASSERT_TRUE(server.ready());
    // Run again because the first call met no server; this one must find that body-markup is not
    // offered.
    NotificationManager::setup();
    EXPECT_FALSE(backend->bodyMarkup());
    NotificationManager::notifyError("Disk <b>full</b> & gone");
    // The same text as in the test above, here expected with its tags intact: a server without
    // markup would show entities literally.
    EXPECT_NE(server.calls().find(R"("Recording Error" "Disk <b>full</b> & gone")"), std::string::npos)
        << server.calls();
}

} // namespace
} // namespace movlark
