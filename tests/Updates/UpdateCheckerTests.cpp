/*
 * Exercises the daily update check at three levels: calls into UpdateChecker, runs of the
 * command-line tool, and the file names of UpdateArtifacts. A loopback server plays the update
 * service and logs the requests it gets, so a test can tell a skipped check from one that found
 * nothing. The time of the last check lives in a text file, which the tests seed beforehand and
 * read back afterwards. Direct calls pass a fixed moment as the current time, while the command
 * test runs on the real clock and depends on the order of its runs.
 */
#include "Updates/UpdateArtifacts.hpp"
#include "Updates/UpdateChecker.hpp"

#include "UpdatesTestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono_literals;
using Clock = UpdateChecker::Clock;

// A fixed "now" with a fraction, so the 86,400 s boundary is tested to the exact value.
const Clock::time_point kNow = Clock::time_point(std::chrono::microseconds(1'780'000'000'250'000));

// Seconds since the clock's epoch with the fraction kept, the unit formatCheckTime takes. kNow
// becomes 1780000000.25, which a double holds exactly, so subtracting 86400 gives exactly
// 1779913600.25.
double seconds(Clock::time_point moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count();
}

// GoogleTest builds a new fixture for each test, so every test starts with its own server and an
// empty request log.
class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("MOVLARK_SERVICE_URL", server_.baseURL());
        environment_.set("MOVLARK_API_KEY", "k-0123456789abcdefg");
        // The default answer is newer than the 2.0.0 the gate test passes as current, so a request
        // that gets through shows up as a returned version. Tests that need another answer call
        // respond again.
        server_.respond(200, R"({"version":"2.1.0","notes":"x"})");
    }
    void writeCheckTime(const std::string& text) { test::writeText(UpdateChecker::checkTimeFile(), text); }
    std::string checkTime() const { return test::readFileText(UpdateChecker::checkTimeFile()); }

    test::LoopbackHttpServer server_;
    test::ScopedEnvironment environment_;
};

TEST_F(UpdateCheckerTest, TheDailyGateIsStrictAtExactly86400Seconds) {
    struct Row {
        const char* name;
        std::string stored;
        bool expectRequest;
    };
    // An age of 86399 s is still fresh, while 86400 s is already due. A time in the future also
    // counts as fresh, and a trailing line break does not spoil a valid number. Text that gives no
    // usable number, "nan" included, makes the check due.
    const Row rows[] = {
        {"86,399 s old", UpdateChecker::formatCheckTime(seconds(kNow) - 86399), false},
        {"86,400 s old", UpdateChecker::formatCheckTime(seconds(kNow) - 86400), true},
        {"a moment after now", UpdateChecker::formatCheckTime(seconds(kNow) + 5000), false},
        {"hand-edited with a line break", UpdateChecker::formatCheckTime(seconds(kNow) - 10) + "\n", false},
        {"letters", "yesterday", true},
        {"empty", "", true},
        {"not a number", "nan", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeCheckTime(row.stored);
        // The server's log grows across the rows, so each row compares against the count taken
        // just before its own call.
        const auto before = server_.requests().size();
        const auto result = UpdateChecker::checkForUpdate("2.0.0", false, kNow);
        EXPECT_EQ(server_.requests().size() - before, row.expectRequest ? 1u : 0u);
        EXPECT_EQ(result, row.expectRequest ? std::optional<std::string>("2.1.0") : std::nullopt);
        // A skipped check must leave the file byte for byte as it was, including the hand-edited
        // line break; a completed one replaces it with the current time.
        EXPECT_EQ(checkTime(),
                  row.expectRequest ? UpdateChecker::formatCheckTime(seconds(kNow)) : row.stored);
    }
}

TEST_F(UpdateCheckerTest, EverySuccessfulFetchIsRecordedWhateverTheComparisonSays) {
    struct Row {
        const char* name;
        std::string current;
        std::string latest;
        std::optional<std::string> expected;
    };
    // Versions compare by numeric parts: 1.10.0 is newer than 1.9.9 because 10 exceeds 9, although
    // plain text order would say the opposite.
    const Row rows[] = {
        {"equal", "2.1.0", "2.1.0", std::nullopt},
        {"shorter current", "1.2", "1.2.1", "1.2.1"},
        {"older latest", "1.10.0", "1.9.9", std::nullopt},
        {"newer, sent verbatim", "1.0.0", "3.0.0-beta", "3.0.0-beta"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh check-time file: only force gets past it, and it is rewritten all the same.
        writeCheckTime(UpdateChecker::formatCheckTime(seconds(kNow) - 60));
        server_.respond(200, nlohmann::json{{"version", row.latest}}.dump());
        EXPECT_EQ(UpdateChecker::checkForUpdate(row.current, true, kNow), row.expected);
        EXPECT_EQ(checkTime(), UpdateChecker::formatCheckTime(seconds(kNow)));
    }
    const auto requests = server_.requests();
    // One request per row. This has to be an ASSERT, since the lines below index into the list.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/latest");
    EXPECT_EQ(requests[0].header("X-API-Key"), "k-0123456789abcdefg");
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(UpdateCheckerTest, AFailedFetchLeavesTheCheckTimeUntouched) {
    // At 90000 s old the check is due without force, so an empty result below comes from the
    // failed fetch and not from the daily gate.
    const std::string stored = UpdateChecker::formatCheckTime(seconds(kNow) - 90000);
    struct Row {
        const char* name;
        int status;
        std::string body;
    };
    // The 500 row carries a well-formed newer version, so only its status can cause the rejection.
    // The 200 rows fail on their body instead.
    const Row rows[] = {
        {"500", 500, R"({"version":"9.9.9"})"},
        {"204", 204, ""},
        {"no version", 200, R"({"tag":"9.9.9"})"},
        {"version not a string", 200, R"({"version":9})"},
        {"not JSON", 200, "<html>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeCheckTime(stored);
        server_.respond(row.status, row.body);
        EXPECT_EQ(UpdateChecker::checkForUpdate("1.0.0", false, kNow), std::nullopt);
        EXPECT_EQ(checkTime(), stored);
    }
}

TEST_F(UpdateCheckerTest, TheChecksumNeedsBothStringMembers) {
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const Row rows[] = {
        {"with extra members", 200, R"({"version":"2.0.0","sha256":"ab12","size":3})",
         std::pair<std::string, std::string>{"2.0.0", "ab12"}},
        {"no sha256", 200, R"({"version":"2.0.0"})", std::nullopt},
        {"sha256 a number", 200, R"({"version":"2.0.0","sha256":12})", std::nullopt},
        {"an array", 200, R"([{"version":"2.0.0","sha256":"ab"}])", std::nullopt},
        {"status 500", 500, R"({"version":"2.0.0","sha256":"ab12"})", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server_.respond(row.status, row.body);
        const auto result = UpdateChecker::fetchLatestSHA256();
        // Stops the test on a mismatch, because the block below dereferences row.expected whenever
        // result holds a value.
        ASSERT_EQ(result.has_value(), row.expected.has_value());
        if (result) {
            EXPECT_EQ(result->version, row.expected->first);
            EXPECT_EQ(result->sha256, row.expected->second);
        }
    }
    EXPECT_EQ(server_.requests().back().target, "/download/sha256");
    // Nothing in this test seeds the check time, so the assertion also relies on no such file
    // being there at the start.
    EXPECT_FALSE(std::filesystem::exists(UpdateChecker::checkTimeFile()))
        << "the checksum request never records a check";
}

TEST(UpdateCheckTime, IsTheShortestTextThatReadsBackWithAPointKeptOnWholeNumbers) {
    EXPECT_EQ(UpdateChecker::formatCheckTime(1780000000.0), "1780000000.0");
    EXPECT_EQ(UpdateChecker::formatCheckTime(1780000000.25), "1780000000.25");
    // These values need many digits, so a fixed, shorter precision would lose part of them.
    for (const double value : {1780000000.123456, 0.1, 1e9 + 1.0 / 3}) {
        SCOPED_TRACE(value);
        const std::string text = UpdateChecker::formatCheckTime(value);
        EXPECT_EQ(text.find('e'), std::string::npos);
        // from_chars leaves its output alone when parsing fails, so back would stay 0, which
        // equals none of the values. The comparison is exact on purpose: the text must give back
        // the same double.
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value);
    }
}

// The steps build on each other: the first run records a check, the second is held back by it, and
// the forced third gets past it.
TEST(UpdateCheckCommand, ChecksAtMostDailyUnlessForcedAndPrintsNoneOtherwise) {
    test::LoopbackHttpServer server;
    test::ScopedEnvironment environment;
    environment.set("MOVLARK_SERVICE_URL", server.baseURL()).set("MOVLARK_API_KEY", "k-0123456789abcdefg");
    server.respond(200, R"({"version":"2.0.0"})");

    auto run = test::runDev({"update", "check", "--current", "1.4.2"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "2.0.0\n");
    const std::string first = test::readFileText(test::testHome() / ".movlark/last-update-check");
    // An empty first would let the later inequality pass without proving that the forced run
    // rewrote an existing time.
    ASSERT_FALSE(first.empty());

    run = test::runDev({"update", "check", "--current", "1.4.2"});
    EXPECT_EQ(run.out, "none\n") << "checked less than a day ago";
    EXPECT_EQ(server.requests().size(), 1u);

    // The current version now equals the latest, so "none" is printed even though a request was
    // made. The second request and the changed file tell this case from the gated run above.
    run = test::runDev({"update", "check", "--current", "2.0.0", "--force"});
    EXPECT_EQ(run.out, "none\n");
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_NE(test::readFileText(test::testHome() / ".movlark/last-update-check"), first);

    server.respond(200, R"({"version":"2.0.0","sha256":"9f86d081"})");
    run = test::runDev({"update", "sha256"});
    EXPECT_EQ(run.out, "2.0.0 9f86d081\n");
    // Without a sha256 member the command prints "none" instead of a version with no checksum.
    server.respond(200, R"({"version":"2.0.0"})");
    EXPECT_EQ(test::runDev({"update", "sha256"}).out, "none\n");
}

TEST(UpdateArtifacts, NamesTheBackupBesideTheToolAndKnowsItsLeftovers) {
    EXPECT_EQ(UpdateArtifacts::previousBinaryPath("/usr/local/bin/movlark"),
              "/usr/local/bin/.movlark-previous");
    // A relative tool path gives an absolute backup path, resolved against the current folder.
    EXPECT_EQ(UpdateArtifacts::previousBinaryPath("bin/movlark"),
              (std::filesystem::current_path() / "bin/.movlark-previous").string());
    // The backup name must match whole and in the same case, while the staging name matches as a
    // prefix, even with nothing after it. The test is on a bare file name, so one with a folder in
    // front does not count.
    const std::pair<const char*, bool> names[] = {
        {".movlark-previous", true},        {".movlark-update-staging-1234", true},
        {".movlark-update-staging-", true}, {"movlark", false},
        {".movlark-previous.bak", false},   {".MOVLARK-previous", false},
        {"x/.movlark-previous", false},
    };
    for (const auto& [name, stale] : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(UpdateArtifacts::isStaleArtifact(name), stale);
    }
}

} // namespace
} // namespace movlark
