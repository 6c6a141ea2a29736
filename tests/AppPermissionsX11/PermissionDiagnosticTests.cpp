/*
 * Starts the real app with its permission diagnostic and checks the JSON report and the text log
 * it leaves in the state directory. Setup brings up the accessibility bus and a visible xterm
 * before the app starts. Both tests then go through the same two steps, running until both files
 * have their results and comparing the contents. They differ in what they prepare before the
 * launch: an oversized log in one, an environment override in the other.
 */
#include "support/AtspiSession.hpp"
#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;

// Taken before and after a run and compared, so files already lying in /tmp don't matter. If the
// directory can't be opened, the error code overload yields an empty set instead of throwing.
std::set<std::string> diagnosticNamesInTmp() {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored))
        if (entry.path().filename().string().starts_with("movlark_diag")) names.insert(entry.path().string());
    return names;
}

// nlohmann::json keeps object keys sorted by default, so expected lists must be written
// alphabetically, whatever order the app wrote them in.
std::vector<std::string> objectKeys(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// movlark-app asked for its permission diagnostic on a display with an accessibility bus and a
// foreign window, so every probe the diagnostic runs has something to find.
class PermissionDiagnostic : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        atspi_ = std::make_unique<AtspiSession>();
        ASSERT_TRUE(atspi_->started());
        const std::filesystem::path xterm = requireProgram("xterm", "xterm");
        foreign_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{xterm.string(), "-geometry", "40x10+200+200", "-e", "sleep", "600"});
        // Starting xterm doesn't mean its window exists yet, so the search for a visible one is
        // repeated until it succeeds; the app is launched only after that.
        ASSERT_TRUE(eventually(
            [] {
                return runProgram({"xdotool", "search", "--onlyvisible", "--class", "xterm"}).exitCode == 0;
            },
            20s))
            << "the foreign window never mapped";
        environment_.set("QT_QPA_PLATFORM", "xcb");
        environment_.set("MOVLARK_CLI", std::nullopt);
        logs_ = std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "movlark" / "Logs";
    }
    void TearDown() override {
        // A zero wait only polls. An app still running must answer SIGTERM by exiting with 0, so
        // an orderly quit is checked after each test, before the window and the bus it uses are
        // taken away.
        if (app_ && !app_->wait(0ms)) {
            ::kill(app_->pid(), SIGTERM);
            EXPECT_EQ(app_->wait(20s), 0);
        }
        app_.reset();
        foreign_.reset();
        atspi_.reset();
        XvfbTest::TearDown();
    }

    // A missing log reads as empty text, which lets the wait loop poll before the app has created
    // the file.
    std::string log() const {
        std::error_code ignored;
        return std::filesystem::exists(logs_ / "movlark_diag.log", ignored)
                   ? readFileText(logs_ / "movlark_diag.log")
                   : std::string();
    }

    // Starts the app and waits until both the diagnostic and the launch probe's verdict are written.
    void runDiagnostic() {
        app_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{MOVLARK_APP_PROGRAM, "--permission-diagnostic", "--no-splash"}, true);
        ASSERT_TRUE(
            eventually([&] { return std::filesystem::exists(logs_ / "movlark_diagnostic.json"); }, 30s))
            << "no diagnostic written";
        // The report's existence says nothing about the log, so the verdict is awaited separately.
        // A log filled beforehand with other text can't end this wait early.
        ASSERT_TRUE(
            eventually([&] { return log().find("Screen capture probe result:") != std::string::npos; }, 30s))
            << "the launch probe logged no result:\n"
            << log();
    }

    void expectEveryProbeTrue() {
        const std::filesystem::path file = logs_ / "movlark_diagnostic.json";
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The mask keeps the setuid, setgid and sticky bits too, so the mode must be exactly read
        // and write for the owner.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const auto document = nlohmann::json::parse(readFileText(file));
        EXPECT_EQ(objectKeys(document), (std::vector<std::string>{"accessibility", "isSandboxed", "osVersion",
                                                                  "screenRecording", "timestamp"}));
        EXPECT_EQ(objectKeys(document["screenRecording"]),
                  (std::vector<std::string>{"cgPreflightScreenCaptureAccess", "cgWindowListHeuristic",
                                            "scShareableContent"}));
        for (const char* probe :
             {"cgPreflightScreenCaptureAccess", "cgWindowListHeuristic", "scShareableContent"}) {
            SCOPED_TRACE(probe);
            EXPECT_EQ(document["screenRecording"][probe], true);
        }
        EXPECT_EQ(document["accessibility"]["axIsProcessTrusted"], true);
        EXPECT_EQ(document["isSandboxed"], false);
        EXPECT_TRUE(std::regex_match(document["timestamp"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)")))
            << document["timestamp"];

        // Each pattern is tied to a line start and a newline, so the stamp and message must fill
        // the whole line. The messages go into the regex unescaped and must stay free of special
        // characters.
        const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z )";
        const std::string text = log();
        for (const char* line :
             {"detectScreenRecordingAsync CALLED", "detectScreenRecordingAsync OK: displays=1",
              "Screen capture probe result: true"}) {
            SCOPED_TRACE(line);
            EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)" + stamp + line + "\n"))) << text;
        }
    }

    std::unique_ptr<AtspiSession> atspi_;
    std::unique_ptr<BackgroundProcess> foreign_;
    std::unique_ptr<BackgroundProcess> app_;
    ScopedEnvironment environment_;
    std::filesystem::path logs_;
};

TEST_F(PermissionDiagnostic, EveryProbeIsTrueTheFileIsPrivateAndAFullLogIsRotated) {
    const auto tmpBefore = diagnosticNamesInTmp();
    std::filesystem::create_directories(logs_);
    // This makes 1,228,800 bytes, a little over 1 MiB. It must be on disk before the launch, and
    // is expected to reappear unchanged in the ".1" file.
    const std::string old(1200 * 1024, 'x');
    {
        std::ofstream out(logs_ / "movlark_diag.log", std::ios::binary);
        out << old;
    }
    runDiagnostic();
    expectEveryProbeTrue();
    ASSERT_TRUE(std::filesystem::exists(logs_ / "movlark_diag.log.1"));
    EXPECT_EQ(readFileText(logs_ / "movlark_diag.log.1"), old);
    // A limit of 65,536 bytes shows that the current log was begun anew and doesn't still carry
    // the old text.
    EXPECT_LT(std::filesystem::file_size(logs_ / "movlark_diag.log"), 64u * 1024);
    EXPECT_EQ(diagnosticNamesInTmp(), tmpBefore) << "diagnostic files written in /tmp";
}

// The permission override is a UI-testing aid only: without "--uitesting" the real probes answer.
TEST_F(PermissionDiagnostic, TheTestOverrideNeedsUITesting) {
    environment_.set("MOVLARK_TEST_PERMISSIONS", "screen=denied");
    runDiagnostic();
    expectEveryProbeTrue();
}

} // namespace
} // namespace movlark::test
