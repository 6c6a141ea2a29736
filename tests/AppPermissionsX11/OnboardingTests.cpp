#include "AccessibleControls.hpp"
#include "support/AtspiSession.hpp"
#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TraceRecords.hpp"
#include "support/XvfbSession.hpp"

#include "Driving/DemoDriverError.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// The first-run window of movlark-app on a 1280×800 display with an accessibility bus, followed
// through the phase file the window keeps for interface tests and the app's trace, and driven as
// a screen reader would: controls found on the accessibility bus by role and name and pressed
// with their accessibility action.
class Onboarding : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        atspi_ = std::make_unique<AtspiSession>();
        ASSERT_TRUE(atspi_->started());
        tracePath_ = makeTempDir("trace") / "trace.jsonl";
        environment_.set("MOVLARK_TRACE_FILE", tracePath_.string());
        environment_.set("QT_QPA_PLATFORM", "xcb");
        environment_.set("MOVLARK_CLI", std::nullopt);
        environment_.set("MOVLARK_REDUCE_MOTION", "1");
        environment_.set("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        phaseFile_ = std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "movlark" / "tmp" /
                     "movlark_splash_phase.txt";
    }
    void TearDown() override {
        // A restarted instance is no child of ours: end every instance the trace saw start.
        for (const auto& record : trace("launch")) {
            const pid_t pid = record.value("pid", 0);
            if (pid > 0 && (!app_ || pid != app_->pid()) && alive(pid)) ::kill(pid, SIGTERM);
        }
        if (app_ && !app_->wait(0ms)) {
            ::kill(app_->pid(), SIGTERM);
            EXPECT_EQ(app_->wait(20s), 0);
        }
        app_.reset();
        for (const auto& record : trace("launch")) {
            const pid_t pid = record.value("pid", 0);
            if (pid > 0 && !eventually([&] { return !alive(pid); }, 10s)) ::kill(pid, SIGKILL);
        }
        atspi_.reset();
        XvfbTest::TearDown();
    }

    std::vector<nlohmann::json> trace(const std::string& event) const {
        return traceRecords(tracePath_, event);
    }
    std::string phase() const {
        std::error_code ignored;
        return std::filesystem::exists(phaseFile_, ignored) ? readFileText(phaseFile_) : std::string();
    }
    // Waits for the phase, collecting every distinct phase passed on the way.
    bool reachPhase(const std::string& wanted, std::chrono::milliseconds timeout = 20s) {
        return eventually(
            [&] {
                const std::string now = phase();
                if (!now.empty() && (seen_.empty() || seen_.back() != now)) seen_.push_back(now);
                return now == wanted;
            },
            timeout);
    }
    // The latest traced look of the splash window.
    std::optional<nlohmann::json> splash() const {
        std::optional<nlohmann::json> last;
        for (const auto& record : trace("window"))
            if (record["objectName"] == "splashWindow") last = record;
        return last;
    }

    void launch(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {MOVLARK_APP_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        app_ = std::make_unique<BackgroundProcess>(argv, true);
        ASSERT_TRUE(eventually([&] { return !trace("launch").empty(); }, 20s)) << "no launch record";
    }

    // Whether the process shows an element of this role and name on the accessibility bus.
    bool showsAccessible(pid_t pid, const std::string& role, const std::string& name) const {
        return findShowing(pid, role, name).has_value();
    }

    // What the app wrote on standard error so far.
    std::string appErrors() {
        std::string text;
        while (auto line = app_->readErrorLine(100ms))
            text += *line + "\n";
        return text;
    }

    // Presses the showing button of that name through its accessibility action.
    void press(pid_t pid, const std::string& name) {
        std::optional<AccessibleControl> button;
        ASSERT_TRUE(
            eventually([&] { return (button = findShowing(pid, "AXButton", name)).has_value(); }, 20s))
            << "no button \"" << name << "\" on the accessibility bus: " << describeAccessible(pid)
            << "\nthe app's standard error:\n"
            << appErrors();
        try {
            button->node->performPress();
        } catch (const DemoDriverError& error) {
            FAIL() << "pressing \"" << name << "\": " << error.description();
        }
    }

    // The first run's tutorial, pressed through: "Next", "Next", "Get Started", checking what the
    // accessibility bus shows on each page. Each press waits out the page slide (a press during
    // it is dropped, so no page is skipped unseen).
    void walkThroughTheTutorial() {
        launch({"--uitesting", "--reset-onboarding"});
        const pid_t pid = app_->pid();
        ASSERT_TRUE(reachPhase("tutorial:hotkey")) << "last phase: " << phase();
        ASSERT_TRUE(eventually([&] { return splash() && (*splash())["rect"]["height"] == 400; }, 10s));
        const nlohmann::json rect = (*splash())["rect"];
        EXPECT_EQ(rect["width"], 280);
        EXPECT_EQ(rect["x"], (1280 - 280) / 2) << "not centred";
        EXPECT_EQ(rect["y"], 60);

        struct Step {
            const char* shownTitle;
            std::vector<std::string> buttons, hiddenButtons;
            const char* press;
            const char* nextPhase; // empty: the window closes
        } steps[] = {
            {"Press Shift+Super+6 to Record",
             {"Skip", "Next"},
             {"Get Started"},
             "Next",
             "tutorial:selectArea"},
            {"Drag to Select", {"Skip", "Next"}, {"Get Started"}, "Next", "tutorial:clipboard"},
            {"Copied Automatically", {"Get Started"}, {"Skip", "Next"}, "Get Started", ""},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.shownTitle);
            ASSERT_TRUE(
                eventually([&] { return showsAccessible(pid, "AXStaticText", step.shownTitle); }, 10s))
                << "the page's title is not on the accessibility bus";
            for (const std::string& button : step.buttons)
                EXPECT_TRUE(showsAccessible(pid, "AXButton", button)) << button;
            for (const std::string& button : step.hiddenButtons)
                EXPECT_FALSE(showsAccessible(pid, "AXButton", button)) << button;
            std::this_thread::sleep_for(500ms);
            press(pid, step.press);
            if (*step.nextPhase) {
                EXPECT_TRUE(reachPhase(step.nextPhase)) << "last phase: " << phase();
            }
        }
        EXPECT_TRUE(eventually([&] { return splash() && !splash()->value("visible", true); }, 20s))
            << "the window stayed open";
        std::vector<std::string> pages;
        for (const std::string& seen : seen_)
            if (seen.rfind("tutorial:", 0) == 0) pages.push_back(seen);
        EXPECT_EQ(pages,
                  (std::vector<std::string>{"tutorial:hotkey", "tutorial:selectArea", "tutorial:clipboard"}))
            << "a page was skipped or shown twice";

        const std::filesystem::path preferences =
            std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "movlark" / "com.movlark.Movlark.json";
        EXPECT_TRUE(eventually(
            [&] {
                std::error_code ignored;
                if (!std::filesystem::exists(preferences, ignored)) return false;
                const auto document = nlohmann::json::parse(readFileText(preferences), nullptr, false);
                return document.is_object() && document.value("hasCompletedOnboarding", false) == true;
            },
            10s))
            << (std::filesystem::exists(preferences) ? readFileText(preferences) : "no preferences");
        EXPECT_FALSE(app_->wait(0ms)) << "the app ended with the tutorial";
    }

    std::unique_ptr<AtspiSession> atspi_;
    std::filesystem::path tracePath_;
    std::filesystem::path phaseFile_;
    ScopedEnvironment environment_;
    std::unique_ptr<BackgroundProcess> app_;
    std::vector<std::string> seen_;
};

TEST_F(Onboarding, AFirstRunWalksThroughTheTutorialAndCompletesOnboarding) {
    walkThroughTheTutorial();
}

// The same with motion: the pages slide, the content cross-fades, the window flies away; every
// press still moves exactly one page.
TEST_F(Onboarding, WithMotionTheTutorialSlidesAndStillTakesEachPressOnce) {
    environment_.set("MOVLARK_REDUCE_MOTION", "0");
    walkThroughTheTutorial();
}

// Without screen-recording permission the window asks for it, then offers a restart; the restart
// replaces the process with one started the same way.
TEST_F(Onboarding, WithoutPermissionTheWindowOffersARestartThatReplacesTheProcess) {
    environment_.set("MOVLARK_TEST_PERMISSIONS", "screen=denied");
    const std::vector<std::string> args = {"--uitesting", "--reset-onboarding"};
    launch(args);
    ASSERT_TRUE(reachPhase("needsPermission:screenRecording")) << "last phase: " << phase();
    const pid_t old = app_->pid();
    // "Continue" opens nothing on this desktop (there is no settings pane to open); the window
    // stays and goes on waiting.
    press(old, "Continue");
    ASSERT_TRUE(eventually([&] { return showsAccessible(old, "AXButton", "Restart Movlark"); }, 10s))
        << "no restart offered";
    EXPECT_TRUE(
        showsAccessible(old, "AXStaticText", "After granting permission, restart Movlark to continue"));
    EXPECT_EQ(phase(), "needsPermission:screenRecording");

    press(old, "Restart Movlark");
    EXPECT_TRUE(app_->wait(20s).has_value()) << "the old process stayed";
    ASSERT_TRUE(eventually([&] { return trace("launch").size() == 2; }, 20s)) << "no new process";
    const pid_t fresh = trace("launch")[1].value("pid", 0);
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(alive(fresh));
    std::vector<std::string> cmdline;
    {
        std::ifstream in("/proc/" + std::to_string(fresh) + "/cmdline", std::ios::binary);
        for (std::string item; std::getline(in, item, '\0');)
            cmdline.push_back(item);
    }
    ASSERT_FALSE(cmdline.empty());
    EXPECT_EQ(std::vector<std::string>(cmdline.begin() + 1, cmdline.end()), args);
    // One instance: the new one is still there a moment later and nothing else launched.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(alive(fresh));
    EXPECT_EQ(trace("launch").size(), 2u);
}

} // namespace
} // namespace movlark::test
