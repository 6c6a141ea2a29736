#include "StatusBar/ui/StatusBarController.hpp"

#include "AppRecording/RecordingHarness.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "support/DBusSession.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class NoViewer : public ViewerOpening {
public:
    void open(const fs::path&) override {}
};

std::vector<nlohmann::json> records(const fs::path& log) {
    std::vector<nlohmann::json> result;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) result.push_back(nlohmann::json::parse(line));
    return result;
}

// Where the desktop's panel hosts StatusNotifierItems (a watcher on the session bus), the icon
// registers as an item there, and what the host shows and reads out of it, its tool tip, follows
// the phase.
TEST(TrayX11, WithAStatusNotifierHostTheIconRegistersAnItemWhoseToolTipFollowsThePhase) {
    // Qt looks for a host once, as its application starts, and a process has one application:
    // among other tests, this one needs a process of its own.
    if (test::ranInAProcessOfItsOwn()) return;
    test::DBusSession bus;
    ASSERT_TRUE(bus.started());
    const fs::path log = test::makeTempDir("items") / "items.jsonl";
    test::BackgroundProcess watcher(
        {"/usr/bin/python3",
         (test::sourceDir() / "tests/AppStatusBarX11/status_notifier_watcher.py").string(), log.string()},
        true);
    const std::optional<std::string> ready = watcher.readLine(20s);
    ASSERT_EQ(ready.value_or(""), "ready")
        << "no StatusNotifierWatcher (Debian packages python3-dbus and python3-gi)";

    // The application object is made after the watcher is up: Qt looks for a host once.
    test::qtApplication();
    // Kept for the life of the process, as the application keeps its controller: Qt never
    // deletes the menus it exports over D-Bus for a StatusNotifierItem's context menu, and they
    // stay reachable only through the controller's menu.
    static auto* harness = new test::RecordingHarness;
    static auto* viewer = new NoViewer;
    static auto* kept = new StatusBarController(*harness->state, *viewer, harness->executor, {});
    StatusBarController& controller = *kept;

    // The latest properties the host read of the registered item.
    auto latest = [&]() -> std::optional<nlohmann::json> {
        std::optional<nlohmann::json> last;
        for (const nlohmann::json& record : records(log))
            if (record.contains("ToolTip")) last = record;
        return last;
    };
    auto toolTipBecomes = [&](const std::string& expected) {
        return test::processEventsUntil(
            [&] {
                harness->executor.runPending();
                auto last = latest();
                return last && (*last)["ToolTip"][0] == expected;
            },
            10000);
    };

    struct Case {
        RecordingPhase phase;
        std::string toolTip;
    };
    const std::vector<Case> cases{
        {RecordingPhase::idle, "Movlark \u2014 Ready"},
        {RecordingPhase::recording, "Movlark \u2014 Recording"},
        {RecordingPhase::paused, "Movlark \u2014 Paused"},
        {RecordingPhase::idle, "Movlark \u2014 Ready"},
    };
    for (const Case& c : cases) {
        controller.updateIcon(c.phase);
        EXPECT_TRUE(toolTipBecomes(c.toolTip)) << "the host never read \"" << c.toolTip
                                               << "\"; last: " << (latest() ? latest()->dump() : "nothing");
    }
    const std::vector<nlohmann::json> all = records(log);
    int registered = 0;
    for (const nlohmann::json& record : all)
        registered += record.contains("registered");
    EXPECT_EQ(registered, 1) << "the icon registered " << registered << " items";
    ASSERT_TRUE(latest());
    EXPECT_FALSE((*latest())["Title"].get<std::string>().empty()) << "the item has no title";
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
