/*
 * Drives the logger against the real log folder and reads the results back from disk: one JSON
 * object per line, rotated files, the consent setting, the client ID and the way the log is shown
 * to the user. Tests that count entries or files rely on a log folder that starts out empty. The
 * last test goes through the developer tool, so the same rotation rules are checked from a
 * separate process.
 */
#include "Diagnostics/AnalyticsLogger.hpp"
#include "Diagnostics/LogFolder.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/Workspace.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TextLines.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sys/stat.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using test::readFileText;
using test::splitLines;

// The parser throws on a line that isn't a whole JSON value, so each test that reads the log this
// way also checks that entries are never split or run together.
std::vector<nlohmann::json> logLines() {
    std::vector<nlohmann::json> entries;
    for (const auto& line : splitLines(readFileText(LogFolder::path() / "analytics.log")))
        entries.push_back(nlohmann::json::parse(line));
    return entries;
}

// Replaces what the file held before. The temporary stream closes at the end of the statement, so
// the full size is on disk before the logger looks at it.
void writeFilled(const fs::path& path, std::size_t size, char fill) {
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

// Three entries cover the three forms of properties: not given, given but empty, and filled. The
// first two must stay distinguishable in the log, as a missing key and as an empty object.
TEST(AnalyticsLogger, FirstEntryCreatesAPrivateFolderAndOneCompleteLine) {
    AnalyticsLogger logger;
    logger.writeLogEntry("viewer_opened");
    logger.writeLogEntry("recording_started", AnalyticsLogger::Properties{});
    logger.writeLogEntry("encoding_completed",
                         AnalyticsLogger::Properties{{"format", "gif"}, {"path", "a/b"}});

    struct stat info {};
    ASSERT_EQ(::stat(LogFolder::path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the logs are the user's alone";

    const auto entries = logLines();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& entry : entries) {
        EXPECT_TRUE(std::regex_match(entry["timestamp"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << entry["timestamp"];
        EXPECT_FALSE(entry["appVersion"].get<std::string>().empty());
        EXPECT_FALSE(entry["buildNumber"].get<std::string>().empty());
        EXPECT_NE(entry["osVersion"].get<std::string>().find("Linux"), std::string::npos);
    }
    EXPECT_FALSE(entries[0].contains("properties")) << "no properties given: no key";
    EXPECT_EQ(entries[1]["properties"], nlohmann::json::object()) << "an empty map: an empty object";
    EXPECT_EQ(entries[2]["properties"], (nlohmann::json{{"format", "gif"}, {"path", "a/b"}}));
    EXPECT_EQ(entries[2]["event"], "encoding_completed");
}

// The size is looked at before an entry is added, not after. A file one byte short of the limit
// still takes the whole entry and grows past it, while a file exactly at the limit is moved aside
// first.
TEST(AnalyticsLogger, RotationKeepsThreeFilesAndClearsOnlyIndexesUpToTen) {
    struct Row {
        const char* name;
        std::size_t liveSize;
        bool rotates;
    };
    const Row rows[] = {
        {"one byte short of the limit", AnalyticsLogger::maxLogFileSize - 1, false},
        {"exactly at the limit", AnalyticsLogger::maxLogFileSize, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = LogFolder::path();
        // Both rows use the same folder, so files left by the first would otherwise show up in the
        // second row's listing.
        fs::remove_all(folder);
        LogFolder::ensure();
        // Each file has its own size and fill character, so the checks below can tell which file
        // ended up under which name.
        writeFilled(folder / "analytics.log", row.liveSize, 'L');
        writeFilled(folder / "analytics.1.log", 10, '1');
        writeFilled(folder / "analytics.2.log", 20, '2');
        writeFilled(folder / "analytics.7.log", 7, '7');
        writeFilled(folder / "analytics.11.log", 11, 'E');

        AnalyticsLogger logger;
        logger.writeLogEntry("after");

        if (row.rotates) {
            // The names shift by one: the full live file becomes analytics.1.log, the old first
            // becomes the second, and the old second is dropped. The live log then starts afresh
            // with just the new entry.
            EXPECT_EQ(splitLines(readFileText(folder / "analytics.log")).size(), 1u);
            EXPECT_EQ(fs::file_size(folder / "analytics.1.log"), row.liveSize);
            EXPECT_EQ(readFileText(folder / "analytics.2.log"), std::string(10, '1'));
            EXPECT_EQ(test::fileNames(folder),
                      (std::vector<std::string>{"analytics.1.log", "analytics.11.log", "analytics.2.log",
                                                "analytics.log"}))
                << "the old second rotation and the stray seventh are gone; the eleventh is not ours to "
                   "clear";
        } else {
            EXPECT_GT(fs::file_size(folder / "analytics.log"), row.liveSize) << "appended to the same file";
            EXPECT_EQ(readFileText(folder / "analytics.1.log"), std::string(10, '1'));
            EXPECT_TRUE(fs::exists(folder / "analytics.7.log"));
        }
    }
}

// The pad is half the limit and the JSON around it adds a little more, so two entries always pass
// the limit. Of nine entries the third, fifth, seventh and ninth each rotate first: four
// rotations, more than the two numbered names can hold.
TEST(AnalyticsLogger, AfterManyRotationsAtMostThreeFilesRemain) {
    AnalyticsLogger logger;
    const std::string pad(AnalyticsLogger::maxLogFileSize / 2, 'x');
    for (int i = 0; i < 9; ++i)
        logger.writeLogEntry("filler", AnalyticsLogger::Properties{{"pad", pad}});
    EXPECT_EQ(test::fileNames(LogFolder::path()),
              (std::vector<std::string>{"analytics.1.log", "analytics.2.log", "analytics.log"}));
}

// A preference that was never stored must count as a refusal, just like a stored false. Besides
// the log, the hooks must not create a client ID either, since that would be a lasting trace in
// the preferences.
TEST(AnalyticsLogger, WithAnalyticsOffLaunchHooksLeaveNoTrace) {
    for (const std::optional<bool> consent : {std::optional<bool>{}, std::optional<bool>{false}}) {
        SCOPED_TRACE(consent ? "stored false" : "absent");
        PreferencesStore store = PreferencesStore::standard();
        store.clear();
        if (consent) store.setBoolean("analyticsEnabled", *consent);
        AnalyticsLogger logger;
        logger.start();
        logger.logAppSession();
        EXPECT_FALSE(fs::exists(LogFolder::path() / "analytics.log"));
        EXPECT_FALSE(store.contains("analyticsClientID"));
    }
}

TEST(AnalyticsLogger, StartWritesAppLaunchedWhenAnalyticsIsOn) {
    PreferencesStore::standard().setBoolean("analyticsEnabled", true);
    AnalyticsLogger logger;
    logger.start();
    const auto entries = logLines();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["event"], "app_launched");
    EXPECT_FALSE(entries[0].contains("properties"));
}

// A new ID is in upper-case hexadecimal, grouped 8-4-4-4-12, and is stored at once so that later
// calls return the same one.
TEST(AnalyticsLogger, ClientIDIsCreatedOnceAndAStoredValueIsKeptAsItIs) {
    AnalyticsLogger logger;
    const std::string created = logger.clientID();
    EXPECT_TRUE(
        std::regex_match(created, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << created;
    EXPECT_EQ(logger.clientID(), created);
    EXPECT_EQ(PreferencesStore::standard().string("analyticsClientID"), created);

    // Changes the store behind the logger's back. The same logger must return the new text, so the
    // ID is read from the store on each call, and its form isn't checked.
    PreferencesStore::standard().setString("analyticsClientID", "not-a-uuid");
    EXPECT_EQ(logger.clientID(), "not-a-uuid");
}

TEST(AnalyticsLogger, OpenLogRevealsTheFileOrOpensTheNewFolder) {
    std::vector<std::pair<Workspace::Action, fs::path>> shown;
    // Stands in for the desktop: the calls are recorded in order and no file manager opens.
    Workspace::setOverride(
        [&](Workspace::Action action, const fs::path& path) { shown.emplace_back(action, path); });
    AnalyticsLogger logger;
    logger.openLogInFinder();
    EXPECT_TRUE(fs::is_directory(LogFolder::path())) << "the folder is created before it is opened";
    logger.writeLogEntry("viewer_opened");
    logger.openLogInFinder();
    // The override refers to the local list, so it is taken out before the assertions, which may
    // leave the test early, and before the list goes out of scope.
    Workspace::setOverride({});

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, Workspace::Action::open);
    EXPECT_EQ(shown[0].second, LogFolder::path());
    EXPECT_EQ(shown[1].first, Workspace::Action::revealSelecting);
    EXPECT_EQ(shown[1].second, LogFolder::path() / "analytics.log");
}

TEST(AnalyticsLogger, AnUnwritableFolderCostsTheEntryAndTwoLogLines) {
    // A file where the log folder belongs: neither the folder nor the log can be made.
    fs::create_directories(LogFolder::path().parent_path());
    // The single byte doubles as a marker: the check at the end shows that the logger neither
    // removed nor overwrote the file that stands in its way.
    writeFilled(LogFolder::path(), 1, 'f');
    test::LogCapture capture;
    AnalyticsLogger logger;
    // The failure must stay inside the logger: the call returns normally, and the two captured
    // lines are the only sign of the lost entry.
    logger.writeLogEntry("viewer_opened");
    EXPECT_TRUE(capture.containsSubstring("Movlark AnalyticsLogger: failed to create log directory: "));
    EXPECT_TRUE(capture.containsSubstring("Movlark AnalyticsLogger: failed to write log entry: "));
    EXPECT_EQ(readFileText(LogFolder::path()), "f");
}

TEST(AnalyticsLogger, DevToolEventsFillTheLogThroughItsRotations) {
    PreferencesStore::standard().setBoolean("analyticsEnabled", true);
    LogFolder::ensure();
    // As in the rotation test above, index 7 must be swept away and index 11 must survive.
    writeFilled(LogFolder::path() / "analytics.7.log", 7, '7');
    writeFilled(LogFolder::path() / "analytics.11.log", 11, 'E');

    // Two entries of 600 000 bytes pass the limit; the third and the fifth rotate.
    const auto result = test::runProgram(
        {test::devTool().string(), "diag", "event", "filler", "--repeat", "5", "--pad", "600000"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const fs::path folder = LogFolder::path();
    EXPECT_EQ(test::fileNames(folder), (std::vector<std::string>{"analytics.1.log", "analytics.11.log",
                                                                 "analytics.2.log", "analytics.log"}));
    // Five entries end up as 2 + 2 + 1: the first two in analytics.2.log, the third and fourth in
    // analytics.1.log, and the fifth alone in the live log.
    EXPECT_EQ(splitLines(readFileText(folder / "analytics.log")).size(), 1u);
    EXPECT_EQ(splitLines(readFileText(folder / "analytics.1.log")).size(), 2u);
    EXPECT_EQ(splitLines(readFileText(folder / "analytics.2.log")).size(), 2u);
}

} // namespace
} // namespace movlark
