#include "support/AtspiSession.hpp"
#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TraceRecords.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace movlark::test {
namespace {

using namespace std::chrono_literals;

bool alive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

// The first-run window of movlark-app on a 1280×800 display with an accessibility bus, followed
// through the phase file the window keeps for interface tests and the app's trace, and clicked
// as a person would.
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
    bool splashShows(const std::string& control) const {
        const auto look = splash();
        return look && look->value("visible", false) && (*look)["controls"].contains(control);
    }

    void launch(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {MOVLARK_APP_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        app_ = std::make_unique<BackgroundProcess>(argv, true);
        ASSERT_TRUE(eventually([&] { return !trace("launch").empty(); }, 20s)) << "no launch record";
    }

    // Clicks the middle of a control of the splash window where the trace last saw it, as a
    // person would.
    void press(const std::string& control) {
        // A page change may still be laying out: take the place once it holds still.
        std::optional<nlohmann::json> look;
        ASSERT_TRUE(eventually(
            [&] {
                look = splash();
                std::this_thread::sleep_for(300ms);
                return look && (*look)["controls"].contains(control) && splash() == look;
            },
            10s))
            << control << " not shown";
        // A press while a page still slides in is dropped by design: wait the slide out.
        std::this_thread::sleep_for(400ms);
        const nlohmann::json& rect = (*look)["controls"][control];
        const int x = rect["x"].get<int>() + rect["width"].get<int>() / 2;
        const int y = rect["y"].get<int>() + rect["height"].get<int>() / 2;
        const RunResult result = runProgram({"xdotool", "mousemove", "--sync", std::to_string(x),
                                             std::to_string(y), "sleep", "0.2", "click", "1"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // "Next", "Next", "Get Started" through the tutorial, then the window closes and onboarding
    // is recorded.
    void walkThroughTheTutorial();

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

// The same with motion: the pages slide and the window flies away; each press, made once the
// slide before it is over, moves exactly one page.
TEST_F(Onboarding, WithMotionTheTutorialSlidesAndEachPressMovesOnePage) {
    environment_.set("MOVLARK_REDUCE_MOTION", "0");
    walkThroughTheTutorial();
    std::vector<std::string> pages;
    for (const std::string& seen : seen_)
        if (seen.rfind("tutorial:", 0) == 0) pages.push_back(seen);
    EXPECT_EQ(pages,
              (std::vector<std::string>{"tutorial:hotkey", "tutorial:selectArea", "tutorial:clipboard"}));
}

void Onboarding::walkThroughTheTutorial() {
    launch({"--uitesting", "--reset-onboarding"});
    ASSERT_TRUE(reachPhase("tutorial:hotkey")) << "last phase: " << phase();
    ASSERT_TRUE(eventually([&] { return splashShows("tutorialNextButton"); }, 10s));
    ASSERT_TRUE(eventually([&] { return splash() && (*splash())["rect"]["height"] == 400; }, 10s));
    const nlohmann::json rect = (*splash())["rect"];
    EXPECT_EQ(rect["width"], 280);
    EXPECT_EQ(rect["x"], (1280 - 280) / 2) << "not centred";
    EXPECT_EQ(rect["y"], 60);

    press("tutorialNextButton");
    EXPECT_TRUE(reachPhase("tutorial:selectArea")) << "last phase: " << phase();
    press("tutorialNextButton");
    EXPECT_TRUE(reachPhase("tutorial:clipboard")) << "last phase: " << phase();
    ASSERT_TRUE(eventually([&] { return splashShows("tutorialGetStartedButton"); }, 10s));
    press("tutorialGetStartedButton");
    EXPECT_TRUE(eventually([&] { return splash() && !splash()->value("visible", true); }, 20s))
        << "the window stayed open";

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

// Without screen-recording permission the window asks for it, then offers a restart; the restart
// replaces the process with one started the same way.
TEST_F(Onboarding, WithoutPermissionTheWindowOffersARestartThatReplacesTheProcess) {
    environment_.set("MOVLARK_TEST_PERMISSIONS", "screen=denied");
    const std::vector<std::string> args = {"--uitesting", "--reset-onboarding"};
    launch(args);
    ASSERT_TRUE(reachPhase("needsPermission:screenRecording")) << "last phase: " << phase();
    ASSERT_TRUE(eventually([&] { return splashShows("grantAccessButton"); }, 10s));
    press("grantAccessButton");
    ASSERT_TRUE(eventually([&] { return splashShows("restartAppButton"); }, 10s)) << "no restart offered";
    EXPECT_TRUE(splashShows("splashStatus"));

    const pid_t old = app_->pid();
    press("restartAppButton");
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
