/*
 * Starts the real program as a separate process and judges it from outside, by its exit status,
 * its error output, its trace records and the files it leaves under the test home. The fixture
 * points the program at a trace file before anything runs; start() then blocks until a "launch"
 * record shows up there, and trace() reads the records that tests compare. Most tests end with
 * quit(), which must come last because it takes the process down. Tests of a second start keep the
 * first process running meanwhile, as the two must meet.
 */
#include "support/Eventually.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TraceRecords.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// Runs `movlark-app` as a person would start it, on Qt's offscreen platform, and reads what it
// traces.
class AppLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        tracePath_ = makeTempDir("trace") / "trace.jsonl";
        environment_.set("QT_QPA_PLATFORM", "offscreen");
        environment_.set("MOVLARK_TRACE_FILE", tracePath_.string());
    }

    static std::filesystem::path program() { return MOVLARK_APP_PROGRAM; }
    static std::filesystem::path preferencesFile() {
        return testHome() / ".config" / "movlark" / "com.movlark.Movlark.json";
    }

    // Reads the file anew on each call, since another process writes it while the test waits. That
    // is what lets eventually() poll it.
    std::vector<nlohmann::json> trace(const std::string& event) const { return traceRecords(tracePath_, event); }

    // Starts the program and waits until it has launched (its "launch" record).
    std::unique_ptr<BackgroundProcess> start(std::vector<std::string> args) {
        // The program's path goes in front, so callers pass only the arguments that follow it.
        args.insert(args.begin(), program().string());
        auto process = std::make_unique<BackgroundProcess>(args, true);
        const bool launched = eventually([&] { return !trace("launch").empty(); }, std::chrono::seconds(20));
        // An EXPECT, because gtest's ASSERT macros need a function returning void. After a failure
        // here the test still gets the process and runs on.
        EXPECT_TRUE(launched) << "no launch record";
        return process;
    }

    // SIGTERM, then the exit status.
    static std::optional<int> quit(BackgroundProcess& process) {
        ::kill(process.pid(), SIGTERM);
        // An empty optional never equals 0, so a test comparing the result with 0 also fails when
        // there is no status.
        return process.wait(std::chrono::seconds(20));
    }

    // The one path both sides share: the program gets it through MOVLARK_TRACE_FILE, and trace()
    // reads from it.
    std::filesystem::path tracePath_;
    ScopedEnvironment environment_;
};

TEST_F(AppLaunch, AFreshLaunchSeedsTheBalancedPresetAndQuitsCleanlyOnSigterm) {
    auto app = start({});
    const auto launches = trace("launch");
    // Stops the test here, because the next lines index the first record.
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0]["intent"], "normal");
    EXPECT_EQ(launches[0]["pid"], app->pid());

    std::ifstream in(preferencesFile());
    std::stringstream text;
    // The file is searched as text because parsed JSON numbers compare by value: 75 and 75.0 would
    // be equal. The comma after 24 likewise rules out 24.0 or 240.
    text << in.rdbuf();
    // The exact number forms: integers stay integers, the quality a double.
    for (const char* form : {"\"frameRate\": 24,", "\"maxFileSizeKB\": 3072,", "\"webpQuality\": 75.0",
                             "\"frameDiffing\": true", "\"webpLossless\": false", "\"qualityPreset\": \"balanced\"",
                             "\"loginHelperMigrated\": true"}) {
        SCOPED_TRACE(form);
        EXPECT_NE(text.str().find(form), std::string::npos) << text.str();
    }
    struct stat st {};
    ASSERT_EQ(::stat(preferencesFile().c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::filesystem::path socket = testHome() / "runtime" / "movlark" / "app.socket";
    // Seen while the program runs, so that its absence after quit() shows a removal and not a
    // socket that never existed.
    EXPECT_TRUE(std::filesystem::exists(socket));

    EXPECT_EQ(quit(*app), 0);
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket outlived the program";
}

// An older version started the application itself at login; the first launch of this one moves
// that over to the login helper beside it.
TEST_F(AppLaunch, AnAutostartEntryOfTheAppBecomesTheHelpers) {
    const std::filesystem::path autostart = testHome() / ".config" / "autostart";
    std::filesystem::create_directories(autostart);
    {
        // The inner block closes the stream, so the entry is fully written before the program
        // starts.
        std::ofstream entry(autostart / "com.movlark.Movlark.desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Movlark\nExec=\"" << program().string() << "\"\n";
    }
    auto app = start({});
    // Checked without polling: the move has to be finished by the time the launch record appears.
    EXPECT_FALSE(std::filesystem::exists(autostart / "com.movlark.Movlark.desktop"));
    std::ifstream in(autostart / "com.movlark.Movlark.LoginHelper.desktop");
    std::stringstream text;
    text << in.rdbuf();
    const std::string helper = (program().parent_path() / "movlark-login-helper").string();
    EXPECT_NE(text.str().find("Exec=\"" + helper + "\""), std::string::npos) << text.str();
    EXPECT_EQ(quit(*app), 0);
}

TEST_F(AppLaunch, ASecondStartHandsOverItsArgumentsAndExits) {
    auto first = start({"movlark://login-launch"});
    ASSERT_EQ(trace("launch").size(), 1u);
    EXPECT_EQ(trace("launch")[0]["intent"], "login");

    const std::filesystem::path work = makeTempDir("cwd");
    struct Row {
        std::vector<std::string> args;
    };
    const Row rows[] = {{{"one.gif", "two words.webp"}}, {{}}, {{"movlark://login-launch"}}};
    for (const Row& row : rows) {
        // env -C changes the directory for the second process alone, which gives a known "cwd" to
        // compare below.
        std::vector<std::string> argv = {"/usr/bin/env", "-C", work.string(), program().string()};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const auto started = std::chrono::steady_clock::now();
        // Each run ends before the next begins, so the instance records are expected in the order
        // of the rows.
        RunResult second = runProgram(argv);
        EXPECT_EQ(second.exitCode, 0) << second.err;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    ASSERT_TRUE(eventually([&] { return trace("instance").size() == 3; })) << trace("instance").size();
    const auto instances = trace("instance");
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Arguments arrive as typed: relative names stay relative, "two words.webp" stays one
        // argument, and the empty row gives an empty array.
        EXPECT_EQ(instances[i]["args"], nlohmann::json(rows[i].args));
        EXPECT_EQ(instances[i]["cwd"], work.string());
    }
    EXPECT_EQ(trace("launch").size(), 1u) << "a second instance launched";
    EXPECT_EQ(quit(*first), 0);
}

// Each handed-over file opens a viewer: one message naming many opens the first 20 and logs how
// many it left.
TEST_F(AppLaunch, AHandOverOpensAtMostTwentyFilesAndSaysHowManyItLeft) {
    auto first = start({"--no-splash"});
    const std::filesystem::path work = makeTempDir("many");
    GIFFixture gif{4, 4, {{0, 0, 0}, {255, 255, 255}}};
    gif.images.push_back(solidGIFImage(0, 0, 4, 4, 1));
    std::vector<std::string> argv = {"/usr/bin/env", "-C", work.string(), program().string()};
    for (int i = 0; i < 25; ++i) {
        const std::string name = "g" + std::to_string(i) + ".gif";
        writeFileBytes(work / name, gif.bytes());
        // All 25 names go into one command line, hence one message. They are relative, yet the
        // open records hold full paths under the work directory.
        argv.push_back(name);
    }
    RunResult second = runProgram(argv);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    ASSERT_TRUE(eventually([&] { return trace("open").size() == 20; })) << trace("open").size();
    bool said = false;
    // Skips unrelated lines and gives up at the first read that yields none. Of 25 files 20 open,
    // so the line must name 5 left.
    while (std::optional<std::string> line = first->readErrorLine(std::chrono::seconds(5)))
        if (line->find("opened the first 20 of 25 files handed over; 5 left unopened") != std::string::npos) {
            said = true;
            break;
        }
    EXPECT_TRUE(said);
    // Read again after the log line, so a 21st file opened after the wait above would show. Names
    // count from g0, which makes g19 the twentieth.
    const auto opened = trace("open");
    ASSERT_EQ(opened.size(), 20u);
    EXPECT_EQ(opened.back()["path"], (work / "g19.gif").string());
    EXPECT_EQ(quit(*first), 0);
}

TEST_F(AppLaunch, AMalformedPreferencesFileIsKeptAside) {
    std::filesystem::create_directories(preferencesFile().parent_path());
    // The temporary stream closes at the end of this statement, before the start. The text breaks
    // off after a valid pair whose 12 differs from the preset's 24, so the last checks can tell
    // whether it was carried over.
    std::ofstream(preferencesFile()) << "{\"frameRate\": 12, oops";
    auto app = start({});
    std::optional<std::string> logged;
    // Up to 20 reads of at most a second each; unlike the loop above, an empty read does not end
    // it.
    for (int i = 0; i < 20 && !logged; ++i) {
        auto line = app->readErrorLine(std::chrono::seconds(1));
        // Reading leaves the file as it is; the launch's first setting moves it aside.
        if (line && line->rfind("Movlark: preferences file ", 0) == 0 && line->find("; kept as ") != std::string::npos)
            logged = line;
    }
    ASSERT_TRUE(logged) << "no log line";
    const std::regex expected("Movlark: preferences file " + preferencesFile().string() +
                              R"( unreadable \(.*parse error.*\); kept as (com\.movlark\.Movlark\.json\.malformed-\d{8}-\d{6}))");
    std::smatch match;
    // The whole line must fit the pattern. The match points into the logged string, which
    // therefore has to outlive it.
    ASSERT_TRUE(std::regex_match(*logged, match, expected)) << *logged;
    // The line gives a bare file name, looked up beside the preferences file.
    const std::filesystem::path aside = preferencesFile().parent_path() / match[1].str();
    std::ifstream in(aside);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "{\"frameRate\": 12, oops");

    // The launch went on with an empty suite: a fresh installation.
    auto seeded = nlohmann::json::parse(std::ifstream(preferencesFile()));
    EXPECT_EQ(seeded["qualityPreset"], "balanced");
    EXPECT_EQ(seeded["frameRate"], 24);
    EXPECT_EQ(quit(*app), 0);
}

// Without a display to open, the program says which one it could not open and ends with
// status 1, where the toolkit alone would abort.
TEST_F(AppLaunch, WithoutADisplayItSaysSoInOneLineAndExitsWithOne) {
    // Takes back the offscreen platform from SetUp, which needs no display and would hide the
    // failure.
    environment_.set("QT_QPA_PLATFORM", std::nullopt);
    struct Row {
        std::optional<std::string> display;
        std::string line;
    };
    // An unset and an empty DISPLAY must give the same line; only a name that was given is quoted
    // back.
    const Row rows[] = {
        {std::nullopt, "Movlark: cannot open the X display: DISPLAY is not set\n"},
        {"", "Movlark: cannot open the X display: DISPLAY is not set\n"},
        // A display number no server listens on.
        {":4242", "Movlark: cannot open the X display \":4242\"\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.display.value_or("unset"));
        ScopedEnvironment display;
        display.set("DISPLAY", row.display);
        // The bound only tells an answer from a hang.
        const RunResult result = runProgram({"timeout", "60", program().string()});
        // timeout passes on the program's own status but returns 124 when the bound is hit, so a
        // hang cannot pass for 1.
        EXPECT_EQ(result.exitCode, 1);
        // Compares the whole error output, so any extra line from the toolkit fails the row too.
        EXPECT_EQ(result.err, row.line);
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
} // namespace movlark::test
