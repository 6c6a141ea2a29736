/*
 * Drives a crash reporter inside the test process and checks the files it leaves. Payload files
 * are placed in the pending folder by hand, start() queues their delivery on a manual executor,
 * and nothing is delivered until the test calls runPending(), so the state before and after can be
 * told apart. Breadcrumbs gather in memory and go to the crash log with a delivery. Consent comes
 * from a stored preference and from direct calls to handleConsentChange(). A fixed clock makes the
 * timestamps predictable.
 */
#include "Diagnostics/AnalyticsLogger.hpp"
#include "Diagnostics/CrashReporter.hpp"
#include "Diagnostics/DiagnosticSource.hpp"
#include "Diagnostics/LogFolder.hpp"
#include "Platform/Base64.hpp"
#include "Platform/PreferencesStore.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;

// Parsing throws on a malformed line, so a damaged log fails the test instead of being skipped. A
// missing file gives an empty list.
std::vector<json> readLines(const fs::path& file) {
    std::vector<json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

// Takes "type" from crash log lines and falls back to "event", then to an empty string, when the
// field is absent.
std::vector<std::string> types(const std::vector<json>& lines) {
    std::vector<std::string> result;
    for (const json& line : lines)
        result.push_back(line.value("type", line.value("event", "")));
    return result;
}

// Creates the parent folder first, because opening a stream does not, and replaces an existing
// file. Binary mode keeps the bytes exact for size and content checks.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The first crash has a root frame app+1 with the child app+2. The second has metadata but no call
// stack, which exercises the case without frames.
const char* const kTwoCrashes =
    R"({"crashDiagnostics":[)"
    R"({"diagnosticMetaData":{"signal":11,"exceptionType":1},"callStackTree":{"callStacks":[{"threadAttributed":true,)"
    R"("callStackRootFrames":[{"binaryName":"app","offsetIntoBinaryTextSegment":1,"subFrames":[{"binaryName":"app","offsetIntoBinaryTextSegment":2}]}]}]}},)"
    R"({"diagnosticMetaData":{"signal":7,"exceptionType":12}}]})";

// A reporter over a source of its own (capture never armed: no signal handlers in the test
// process), with the relay pointed at a closed loopback port.
class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("MOVLARK_SERVICE_URL", "http://127.0.0.1:9");
        source_ = std::make_unique<DiagnosticSource>(executor_, pending(), std::nullopt);
        // Every breadcrumb gets this same time, so tests can compare whole entries.
        reporter_ = std::make_unique<CrashReporter>(*source_, analytics_,
                                                    [] { return *ISO8601::parse("2026-03-10T12:00:00Z"); });
    }

    static fs::path pending() { return LogFolder::path() / ".pending"; }
    static fs::path crashLog() { return LogFolder::path() / "crash.log"; }
    // Only stores the preference. A running reporter is told of a change by a separate call to
    // handleConsentChange().
    static void setConsent(const char* key, bool on) { PreferencesStore::standard().setBoolean(key, on); }

    std::vector<std::string> trail() const {
        std::vector<std::string> events;
        for (const auto& crumb : reporter_->breadcrumbs())
            events.push_back(crumb.event);
        return events;
    }

    // Members are destroyed in reverse order, so the reporter goes before the source and logger it
    // was built on, and the source before its executor. Keep this order when adding members.
    test::ScopedEnvironment environment_;
    ManualExecutor executor_;
    AnalyticsLogger analytics_;
    std::unique_ptr<DiagnosticSource> source_;
    std::unique_ptr<CrashReporter> reporter_;
};

// No test line sets the preference here, so the default has to count as no consent.
TEST_F(CrashReporterTest, WithoutConsentNothingIsRecordedOrDelivered) {
    writeFile(pending() / "crash-1.json", kTwoCrashes);
    reporter_->start();
    reporter_->recordBreadcrumb("ignored");
    reporter_->recordError("boom", "stopAndCopy encoding");
    // Running the executor shows that start() queued no delivery; without this call the checks
    // below would pass even if one were waiting.
    executor_.runPending();
    EXPECT_FALSE(reporter_->isRegistered());
    EXPECT_TRUE(reporter_->breadcrumbs().empty());
    EXPECT_FALSE(fs::exists(crashLog()));
    EXPECT_TRUE(fs::exists(pending() / "crash-1.json")) << "the payload waits for consent";
}

// Turning consent off empties the trail, so "app_launch" does not come back when it is turned on
// again. The new trail opens with "crash_reporting_enabled" instead, which sets a change of
// consent apart from a launch.
TEST_F(CrashReporterTest, ConsentOffAndOnAgainLeavesOnlyTheNewBreadcrumb) {
    setConsent("crashReportingEnabled", true);
    reporter_->start();
    EXPECT_TRUE(reporter_->isRegistered());
    EXPECT_EQ(trail(), std::vector<std::string>{"app_launch"});
    reporter_->handleConsentChange(false);
    EXPECT_FALSE(reporter_->isRegistered());
    EXPECT_TRUE(trail().empty());
    reporter_->handleConsentChange(true);
    EXPECT_TRUE(reporter_->isRegistered());
    EXPECT_EQ(trail(), std::vector<std::string>{"crash_reporting_enabled"});
}

TEST_F(CrashReporterTest, TheTrailKeepsItsNewestFifty) {
    setConsent("crashReportingEnabled", true);
    // Of steps 0 to 59 the oldest ten are dropped, leaving step 10 at the front and step 59 at the
    // end. start() is not called, so no "app_launch" entry takes up a place.
    for (int i = 0; i < 60; ++i)
        reporter_->recordBreadcrumb("step " + std::to_string(i));
    ASSERT_EQ(reporter_->breadcrumbs().size(), 50u);
    EXPECT_EQ(reporter_->breadcrumbs().front().event, "step 10");
    EXPECT_EQ(reporter_->breadcrumbs().front().timestamp, "2026-03-10T12:00:00Z");

    // A delivery without payloads still writes the trail as one log entry and then empties it in
    // memory.
    reporter_->didReceive({});
    EXPECT_TRUE(reporter_->breadcrumbs().empty());
    const auto lines = readLines(crashLog());
    ASSERT_EQ(types(lines), std::vector<std::string>{"breadcrumbs"});
    // The payload is a string that itself holds JSON, hence the second parse.
    const json written = json::parse(lines[0]["payload"].get<std::string>());
    ASSERT_EQ(written.size(), 50u);
    EXPECT_EQ(written[49], (json{{"timestamp", "2026-03-10T12:00:00Z"}, {"event", "step 59"}}));

    // An empty delivery with an empty trail writes nothing more.
    reporter_->didReceive({});
    EXPECT_EQ(readLines(crashLog()).size(), 1u);
}

// Follows one payload from the pending folder to both logs. The order matters: the unfinished file
// goes during start(), while the finished one is removed only when the queued delivery runs.
TEST_F(CrashReporterTest, ADeliveryStoresPayloadBucketsAndTrail) {
    setConsent("crashReportingEnabled", true);
    setConsent("analyticsEnabled", true);
    writeFile(pending() / "crash-1.json", kTwoCrashes);
    writeFile(pending() / "crash-2.partial", "{\"cut short");
    reporter_->start();
    EXPECT_FALSE(fs::exists(pending() / "crash-2.partial")) << "nobody held it locked";
    EXPECT_TRUE(fs::exists(pending() / "crash-1.json")) << "deleted only once delivered";
    executor_.runPending();
    EXPECT_FALSE(fs::exists(pending() / "crash-1.json"));

    const auto lines = readLines(crashLog());
    // One entry for the whole payload comes first, then one bucket entry per crash in payload
    // order, and the trail last.
    ASSERT_EQ(types(lines),
              (std::vector<std::string>{"crash_diagnostic", "crash_bucket", "crash_bucket", "breadcrumbs"}));
    // The stored payload must decode to the original bytes, so it cannot be parsed and written out
    // again on the way. The terminating null is not part of it.
    EXPECT_EQ(Base64::decode(lines[0]["payload"].get<std::string>()),
              std::vector<uint8_t>(kTwoCrashes, kTwoCrashes + std::strlen(kTwoCrashes)));
    // Frames are joined root first, so the crash site is on the right.
    EXPECT_EQ(lines[1]["payload"], "app+1 <- app+2");
    // A crash without frames has an empty payload in the crash log, while its analytics event
    // below names the bucket "unknown".
    EXPECT_EQ(lines[2]["payload"], "");
    EXPECT_NE(lines[3]["payload"].get<std::string>().find("\"app_launch\""), std::string::npos);
    for (const json& line : lines) {
        SCOPED_TRACE(line.dump());
        for (const char* key : {"timestamp", "type", "appVersion", "buildNumber", "osVersion", "payload"})
            EXPECT_TRUE(line[key].is_string()) << key;
    }

    const auto events = readLines(LogFolder::path() / "analytics.log");
    // The analytics log may hold other events, so only the bucket events are picked out.
    std::vector<json> bucketed;
    for (const json& event : events)
        if (event["event"] == "crash_bucketed") bucketed.push_back(event["properties"]);
    ASSERT_EQ(bucketed.size(), 2u);
    EXPECT_EQ(bucketed[0]["crash_signal"], "SIGSEGV");
    EXPECT_EQ(bucketed[0]["crash_thread_state"], "EXC_BAD_ACCESS");
    // Signal 7 is SIGEMT in Darwin numbering, though Linux uses 7 for SIGBUS, so payload numbers
    // must not be looked up in the host's signal table. Comparing the whole object also rules out
    // extra properties.
    EXPECT_EQ(
        bucketed[1],
        (json{{"crash_bucket", "unknown"}, {"crash_signal", "SIGEMT"}, {"crash_thread_state", "EXC_GUARD"}}));
}

TEST_F(CrashReporterTest, APayloadWaitsWhenTheSubscriberLeavesBeforeDelivery) {
    setConsent("crashReportingEnabled", true);
    writeFile(pending() / "crash-1.json", kTwoCrashes);
    const fs::path held = pending() / "crash-held.partial";
    writeFile(held, "");
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The lock stands for a process that is still writing its payload. flock locks belong to the
    // open file description, so a second open of the file conflicts with this one even within the
    // same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    reporter_->start();
    // Consent is withdrawn after the delivery was queued but before it runs. The queued work must
    // then neither log the payload nor delete it.
    reporter_->handleConsentChange(false);
    executor_.runPending();
    EXPECT_TRUE(fs::exists(pending() / "crash-1.json"));
    EXPECT_TRUE(fs::exists(held)) << "a live process's partial payload was removed";
    EXPECT_FALSE(fs::exists(crashLog()));
    ::close(fd);
}

TEST_F(CrashReporterTest, ErrorsCarryTheirContext) {
    setConsent("crashReportingEnabled", true);
    // The context comes first in the stored text, followed by a colon and the exception's message.
    reporter_->recordError(std::runtime_error("Encoding failed: disk full"), "stopAndShare encoding");
    const auto lines = readLines(crashLog());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["type"], "error");
    EXPECT_EQ(lines[0]["payload"], "stopAndShare encoding: Encoding failed: disk full");
}

TEST_F(CrashReporterTest, RotationKeepsThreeFiles) {
    setConsent("crashReportingEnabled", true);
    const fs::path folder = LogFolder::path();
    // The log is filled to exactly the limit, so the next write has to rotate first: crash.log
    // becomes crash.1.log, "one" moves to crash.2.log and "two" is dropped.
    writeFile(folder / "crash.log", std::string(CrashReporter::maxLogFileSize, 'x'));
    writeFile(folder / "crash.1.log", "one");
    writeFile(folder / "crash.2.log", "two");
    writeFile(folder / "crash.7.log", "seven");
    writeFile(folder / "crash.11.log", "eleven");
    reporter_->recordError("e", "c");
    // The old content was not JSON, so this read succeeds only if the new entry went into a fresh
    // file.
    EXPECT_EQ(readLines(folder / "crash.log").size(), 1u);
    EXPECT_EQ(fs::file_size(folder / "crash.1.log"),
              static_cast<std::uintmax_t>(CrashReporter::maxLogFileSize));
    std::ifstream two(folder / "crash.2.log");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(two), {}), "one");
    EXPECT_FALSE(fs::exists(folder / "crash.3.log"));
    // Rotation also deletes the stray single-digit file beyond the kept range, but leaves the one
    // with a two-digit number alone.
    EXPECT_FALSE(fs::exists(folder / "crash.7.log"));
    EXPECT_TRUE(fs::exists(folder / "crash.11.log"));
}

} // namespace
} // namespace movlark
