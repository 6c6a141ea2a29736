#include "support/AppUnderTest.hpp"
#include "support/Eventually.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <thread>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

std::filesystem::path writeGIF(const std::filesystem::path& file) {
    GIFFixture gif;
    gif.screenWidth = 160;
    gif.screenHeight = 120;
    gif.globalPalette = {{230, 30, 30}, {30, 200, 30}};
    gif.images.push_back(solidGIFImage(0, 0, 160, 120, 0));
    gif.images.push_back(solidGIFImage(0, 0, 160, 120, 1));
    writeFileBytes(file, gif.bytes());
    return file;
}

// movlark-app on a private X server with openbox, started and restarted as a person (or the file
// manager, or the login helper) would, seen through its trace.
class AppShell : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        apps_ = std::make_unique<AppUnderTest>();
        apps_->environment().set("MOVLARK_CLI", std::nullopt);
        work_ = makeTempDir("documents");
    }
    void TearDown() override {
        apps_.reset();
        XvfbTest::TearDown();
    }

    std::vector<nlohmann::json> trace(const std::string& event) const { return apps_->trace(event); }
    std::vector<std::string> opened() const {
        std::vector<std::string> paths;
        for (const auto& record : trace("open"))
            paths.push_back(record["path"]);
        return paths;
    }
    // Whether a record of `event` has `field` equal to `value`.
    bool traced(const std::string& event, const std::string& field, const std::string& value) const {
        for (const auto& record : trace(event))
            if (record.value(field, "") == value) return true;
        return false;
    }
    bool windowShown(const std::string& objectName) const {
        for (const auto& record : trace("window"))
            if (record["objectName"] == objectName && record.value("visible", true)) return true;
        return false;
    }

    // Starts the first instance and waits for its launch record.
    nlohmann::json launch(std::vector<std::string> args) {
        app_ = &apps_->start(std::move(args), work_);
        EXPECT_TRUE(eventually([&] { return !trace("launch").empty(); }, 20s)) << "no launch record";
        const auto launches = trace("launch");
        return launches.empty() ? nlohmann::json() : launches.front();
    }
    // A later start from the documents folder: hands over and exits 0.
    void startAgain(const std::vector<std::string>& args) {
        const std::size_t before = trace("instance").size();
        std::vector<std::string> argv = {"/usr/bin/env", "-C", work_.string(), MOVLARK_APP_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult result = runProgram(argv);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(eventually([&] { return trace("instance").size() > before; }, 10s)) << "not handed over";
    }

    std::unique_ptr<AppUnderTest> apps_;
    std::filesystem::path work_;
    BackgroundProcess* app_ = nullptr; // the latest launch
};

TEST_F(AppShell, ARunningInstanceOpensOnlyGIFPathsAndFileURIs) {
    const auto upper = writeGIF(work_ / "X.GIF");
    const auto viaURI = writeGIF(work_ / "two words.gif");
    writeGIF(work_ / "z.webp"); // GIF bytes, but not a GIF by name

    EXPECT_EQ(launch({"--no-splash"})["intent"], "automation");
    startAgain({"X.GIF"});
    ASSERT_TRUE(eventually([&] { return windowShown("viewerWindow"); }, 20s)) << "no viewer for X.GIF";
    EXPECT_EQ(opened(), std::vector<std::string>{upper.string()});

    for (const char* refused : {"z.webp", "http://127.0.0.1:9/x.gif", "movlark://login-launch",
                                "movlark://login-launch/", "file://otherhost/tmp/x.gif"}) {
        SCOPED_TRACE(refused);
        startAgain({refused});
    }
    startAgain({"file://" + work_.string() + "/two%20words.gif"});
    ASSERT_TRUE(eventually([&] { return opened().size() == 2; }, 10s));
    // Give a wrongly accepted start time to show itself after the last accepted one.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(opened(), (std::vector<std::string>{upper.string(), viaURI.string()}));
    ASSERT_TRUE(eventually([&] { return trace("viewer").size() == 2; }, 20s));

    EXPECT_EQ(trace("launch").size(), 1u) << "a second instance launched";
    EXPECT_FALSE(app_->wait(0ms)) << "the running instance went away";
    EXPECT_FALSE(windowShown("homeWindow"));
    EXPECT_TRUE(trace("reopen").empty());
}

TEST_F(AppShell, FilesGivenAtLaunchOpenInOrderAndMakeAnOpenDocumentLaunch) {
    const auto first = writeGIF(work_ / "a.gif");
    const auto second = writeGIF(work_ / "B.Gif");
    EXPECT_EQ(launch({"--background", "a.gif", "nothing.png", "B.Gif"})["intent"], "openDocument");
    ASSERT_TRUE(eventually([&] { return trace("viewer").size() == 2; }, 20s));
    EXPECT_EQ(opened(), (std::vector<std::string>{first.string(), second.string()}));
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(windowShown("homeWindow"));
}

// A login launch stays in the background: a plain restart within 30 s opens nothing, the login link
// afterwards changes nothing, a restart with the home window open brings it forward.
TEST_F(AppShell, ALoginLaunchIgnoresAnEarlyReopen) {
    EXPECT_EQ(launch({"movlark://login-launch"})["intent"], "login");
    startAgain({});
    ASSERT_TRUE(eventually([&] { return trace("reopen").size() == 1; }, 10s));
    EXPECT_EQ(trace("reopen")[0]["shown"], false);

    startAgain({"--show-home"});
    ASSERT_TRUE(eventually([&] { return windowShown("homeWindow"); }, 20s));
    startAgain({});
    ASSERT_TRUE(eventually([&] { return trace("reopen").size() == 2; }, 10s));
    EXPECT_EQ(trace("reopen")[1]["shown"], true);
    EXPECT_EQ(trace("launch").size(), 1u);
}

TEST_F(AppShell, ANormalLaunchOpensHomeAndAReopenBringsItBack) {
    EXPECT_EQ(launch({})["intent"], "normal");
    ASSERT_TRUE(eventually([&] { return windowShown("homeWindow"); }, 20s));
    startAgain({});
    ASSERT_TRUE(eventually([&] { return trace("reopen").size() == 1; }, 10s));
    EXPECT_EQ(trace("reopen")[0]["shown"], true);
}

// The home window's own menu, by its keys: Ctrl+, opens the settings window, Ctrl+O posts the
// open command that the delegate turns into the status menu's open panel.
TEST_F(AppShell, TheHomeWindowsMenuKeysReachSettingsAndTheOpenCommand) {
    const std::filesystem::path xdotool = requireProgram("xdotool", "xdotool");
    launch({"--show-home"});
    ASSERT_TRUE(eventually([&] { return windowShown("homeWindow"); }, 20s));
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& record : trace("window"))
                if (record["objectName"] == "homeWindow" && record["controls"].contains("appMenu.bar"))
                    return true;
            return false;
        },
        10s))
        << "the home window shows no menu bar";
    auto key = [&](const char* keys) {
        const RunResult result = runProgram({xdotool.string(), "key", "--clearmodifiers", keys});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    };
    key("ctrl+comma");
    ASSERT_TRUE(eventually([&] { return windowShown("settingsWindow"); }, 20s))
        << "Ctrl+, opened no settings";
    // The settings window carries the same menu.
    std::this_thread::sleep_for(300ms);
    key("ctrl+o");
    EXPECT_TRUE(eventually([&] { return traced("post", "name", "com.movlark.menuOpenGIF"); }, 10s))
        << "Ctrl+O posted no open command";
}

// The capture benchmark runs the real recorder on the display and exits with its verdict; the GIF
// it writes holds every frame it says it captured. A clock in an xterm keeps the region changing,
// so the capture has more than one distinct frame to keep.
TEST_F(AppShell, TheCaptureBenchmarkRecordsEncodesAndReportsOnStandardOutput) {
    const std::filesystem::path xterm = requireProgram("xterm", "xterm");
    const std::filesystem::path gifsicle = requireProgram("gifsicle", "gifsicle");
    BackgroundProcess clock({xterm.string(), "-geometry", "30x8+0+0", "-e", "sh", "-c",
                             "while :; do date +%T.%N; sleep 0.05; done"});
    ASSERT_TRUE(eventually(
        [] {
            return runProgram({"xdotool", "search", "--onlyvisible", "--class", "xterm"}).exitCode == 0;
        },
        20s));
    const std::filesystem::path output = work_ / "bench.gif";

    const RunResult result = runProgram(
        {MOVLARK_APP_PROGRAM, "--uitesting", "--no-splash", "--uitesting-capture-benchmark=2",
         "--uitesting-capture-region=0,0,320,240", "--uitesting-capture-output=" + output.string()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string& out = result.out;
    EXPECT_TRUE(std::regex_search(
        out, std::regex(R"((^|\n)MOVLARK_BENCH: start seconds=2(\.0+)? fps=\d+ region=0,0,320,240 )")))
        << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\nMOVLARK_BENCH: sample phase=capture )"))) << out;
    std::smatch captured;
    ASSERT_TRUE(std::regex_search(out, captured, std::regex(R"(\nMOVLARK_BENCH: captured frames=(\d+) )")))
        << out;
    const int frames = std::stoi(captured[1]);
    EXPECT_GT(frames, 1) << "the clock changed, yet the capture kept one frame";
    EXPECT_TRUE(
        std::regex_search(out, std::regex("\nMOVLARK_BENCH: result ok=true frames=" + std::to_string(frames) +
                                          " .* output=" + output.string() + "\n$")))
        << out;

    const RunResult info = runProgram({gifsicle.string(), "--info", output.string()});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    std::smatch images;
    ASSERT_TRUE(std::regex_search(info.out, images, std::regex(R"((\d+) images?)"))) << info.out;
    EXPECT_EQ(std::stoi(images[1]), frames) << info.out;
}

TEST_F(AppShell, ACaptureBenchmarkWithBadArgumentsExitsTwoAndCapturesNothing) {
    const RunResult result =
        runProgram({MOVLARK_APP_PROGRAM, "--uitesting", "--no-splash", "--uitesting-capture-benchmark=abc",
                    "--uitesting-capture-region=0,0,320,240",
                    "--uitesting-capture-output=" + (work_ / "bench.gif").string()});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.out, "MOVLARK_BENCH: result ok=false error=bad-arguments\n");
    EXPECT_FALSE(std::filesystem::exists(work_ / "bench.gif"));
}

// Seeding fills a scratch library of one-pixel GIFs and leaves the person's own history alone,
// whether there is one or not; a negative count seeds nothing.
TEST_F(AppShell, SeedingTheLibraryWritesOnlyTheScratchFiles) {
    const std::filesystem::path home = std::getenv("HOME");
    const std::filesystem::path history = home / ".movlark" / "history.json";
    const std::filesystem::path seeds =
        std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "movlark" / "tmp" / "MovlarkUITestLibrary";
    const std::string planted = R"({"entries":[{"path":"/nowhere/kept.gif"}]})";
    struct Case {
        const char* count;
        bool plantHistory;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"3", true, {"uitest-0.gif", "uitest-1.gif", "uitest-2.gif"}},
        {"3", false, {"uitest-0.gif", "uitest-1.gif", "uitest-2.gif"}},
        {"-1", true, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.count) + (row.plantHistory ? " with a history" : " without a history"));
        std::filesystem::remove_all(home / ".movlark");
        std::filesystem::remove_all(seeds);
        std::filesystem::remove(apps_->tracePath());
        if (row.plantHistory) {
            std::filesystem::create_directories(history.parent_path());
            writeFileBytes(history, std::vector<uint8_t>(planted.begin(), planted.end()));
        }
        launch({"--uitesting", "--no-splash", std::string("--uitesting-seed-library=") + row.count});
        std::vector<std::string> names;
        const bool settled = eventually(
            [&] {
                names.clear();
                std::error_code ignored;
                for (const auto& entry : std::filesystem::directory_iterator(seeds, ignored))
                    if (entry.path().extension() == ".gif") names.push_back(entry.path().filename().string());
                std::sort(names.begin(), names.end());
                return names == row.expected;
            },
            10s);
        // A count that seeds nothing must stay that way a while after launch.
        if (row.expected.empty()) std::this_thread::sleep_for(1s);
        EXPECT_TRUE(settled);
        EXPECT_EQ(names, row.expected);
        for (const std::string& name : names)
            EXPECT_EQ(std::filesystem::file_size(seeds / name), 29u) << name;
        if (row.plantHistory)
            EXPECT_EQ(readFileText(history), planted);
        else
            EXPECT_FALSE(std::filesystem::exists(history));
        apps_->stop(*app_);
        if (row.plantHistory)
            EXPECT_EQ(readFileText(history), planted) << "changed on the way out";
        else
            EXPECT_FALSE(std::filesystem::exists(history)) << "written on the way out";
    }
}

// The launch check of the command-line tool waits on the tool and the network; quitting must not
// wait for it. The installed tool here never answers "--version" (the run's own limit is 10 s),
// and the releases service never answers either.
TEST_F(AppShell, QuitIsPromptWhileTheLaunchCheckOfTheToolWaits) {
    const std::filesystem::path home = std::getenv("HOME");
    const std::filesystem::path asked = home / "version-asked";
    const std::filesystem::path tool = home / ".local" / "bin" / "movlark";
    std::filesystem::create_directories(tool.parent_path());
    const std::string script = "#!/bin/sh\n"
                               "[ \"$1\" = --version ] || exit 1\n"
                               "touch '" + asked.string() + "'\n"
                               "exec sleep 60\n";
    writeFileBytes(tool, std::vector<uint8_t>(script.begin(), script.end()));
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    // A port nothing listens on accepts nothing: the request fails at once or never comes.
    apps_->environment().set("MOVLARK_SERVICE_URL", "http://127.0.0.1:9");

    launch({"--uitesting", "--no-splash"});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(asked); }, 20s)) << "the tool was never asked";
    const auto start = std::chrono::steady_clock::now();
    ::kill(app_->pid(), SIGTERM);
    EXPECT_EQ(app_->wait(20s), 0);
    // Far below the tool run's 10 s limit; generous for a sanitizer build on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// One SIGTERM quits also while a window-modal sheet is open, here the About tab's "Installation
// Failed" (the install finds no bundled tool): the sheet gives way to the quit, which no longer
// just closes it and leaves the program running.
TEST_F(AppShell, OneSigtermQuitsWithTheInstallFailureSheetOpen) {
    apps_->environment().set("MOVLARK_RESOURCES_DIR", makeTempDir("no-tool").string());
    apps_->environment().set("MOVLARK_SERVICE_URL", "http://127.0.0.1:9");
    launch({"--uitesting", "--no-splash", "--uitesting-open-settings"});
    const std::string xdotool = requireProgram("xdotool", "xdotool").string();
    // A named control of the window's last record, as a rectangle (x, y, width, height).
    const auto control = [&](const std::string& window, const std::string& name) -> std::optional<nlohmann::json> {
        std::optional<nlohmann::json> last;
        for (const auto& record : trace("window"))
            if (record["objectName"] == window) last = record;
        if (!last || (*last)["visible"] != true || !(*last)["controls"].contains(name)) return std::nullopt;
        return (*last)["controls"][name];
    };
    const auto clickAt = [&](const nlohmann::json& r, double across) {
        const RunResult clicked =
            runProgram({xdotool, "mousemove", std::to_string(int(r["x"]) + int(int(r["width"]) * across)),
                        std::to_string(int(r["y"]) + int(r["height"]) / 2), "click", "1"});
        ASSERT_EQ(clicked.exitCode, 0) << clicked.err;
    };
    // The control once the window's records have stopped changing for a second: a click goes where
    // the control is, not where it was before the window manager or a relayout moved it.
    const auto settledControl = [&](const std::string& window, const std::string& name) {
        std::size_t records = 0;
        auto lastChange = std::chrono::steady_clock::now();
        std::optional<nlohmann::json> found;
        eventually(
            [&] {
                const std::size_t now = trace("window").size();
                if (now != records) {
                    records = now;
                    lastChange = std::chrono::steady_clock::now();
                    return false;
                }
                return std::chrono::steady_clock::now() - lastChange >= 1s &&
                       (found = control(window, name)).has_value();
            },
            30s);
        return found;
    };
    std::optional<nlohmann::json> tab, install;
    // Clicked once the window has the focus: until the window manager has placed and activated it,
    // a click may land where the window is not yet (its last record then has the settled place).
    ASSERT_TRUE(eventually([&] { return traced("post", "name", "com.movlark.settingsWindowDidBecomeKey"); }, 20s))
        << "the settings window never became the active window";
    ASSERT_TRUE((tab = settledControl("settingsWindow", "settings.tab.about")).has_value())
        << "no settings window with an About tab";
    clickAt(*tab, 0.5);
    // The tab lays itself out again when it has looked for an installed tool (the AI area appears
    // and the Install button moves down), later on a busy machine: the click waits for that search
    // to end and for the window to settle.
    ASSERT_TRUE(eventually([&] { return traced("text", "key", "settings.label.cliTool"); }, 20s))
        << "the About tab never finished looking for an installed tool";
    ASSERT_TRUE((install = settledControl("settingsWindow", "settings.button.install")).has_value())
        << "no Install button on the About tab";
    // The button's own part, left of its menu arrow.
    clickAt(*install, 0.25);
    ASSERT_TRUE(eventually(
        [&] { return windowShown("cliInstallLogView") && traced("text", "key", "settings.install.failed"); }, 20s))
        << "no Installation Failed sheet";
    std::this_thread::sleep_for(300ms);

    // Only one signal: a program still running 5 s later kept running (its own teardown limit is 3 s).
    ASSERT_EQ(::kill(app_->pid(), SIGTERM), 0);
    EXPECT_EQ(app_->wait(5s), 0) << "one SIGTERM did not quit";
}

} // namespace
} // namespace movlark::test
