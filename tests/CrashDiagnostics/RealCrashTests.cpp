/*
 * Crashes real programs and follows the payload through the file system to the logs. A crashing
 * process leaves a finished file in the pending folder, and a later launch with consent moves it
 * to the crash log, records a bucket event for analytics and deletes the file. Most tests use the
 * developer tool for both steps; the last one does the same with the application. The processes
 * share nothing but the log folder, the preferences and the environment, so each step must have
 * ended, or be waited for, before its files are checked.
 */
#include "Diagnostics/CrashBucketer.hpp"
#include "Diagnostics/LogFolder.hpp"
#include "Platform/Base64.hpp"
#include "Platform/PreferencesStore.hpp"
#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<json> readLines(const fs::path& file) {
    std::vector<json> lines;
    std::ifstream in(file);
    // A line still being written does not parse yet: skipped.
    for (std::string line; std::getline(in, line);) {
        // With exceptions turned off, a failed parse returns a discarded value that can be tested
        // for.
        json value = json::parse(line, nullptr, false);
        if (!value.is_discarded()) lines.push_back(std::move(value));
    }
    return lines;
}

std::vector<std::string> entryTypes(const std::vector<json>& lines) {
    std::vector<std::string> types;
    for (const json& line : lines)
        types.push_back(line["type"]);
    return types;
}

// Opening the folder with an error code makes a missing folder an empty list rather than an
// exception, so tests can call this before anything has crashed.
std::vector<fs::path> pendingFiles() {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(LogFolder::path() / ".pending", error), end; !error && it != end; ++it)
        files.push_back(it->path());
    return files;
}

// Gives a null value if the Base64 does not decode, but throws if the decoded bytes are not JSON.
json decodedPayload(const json& crashEntry) {
    const auto bytes = Base64::decode(crashEntry["payload"].get<std::string>());
    return bytes ? json::parse(bytes->begin(), bytes->end()) : json();
}

// The innermost frame of the payload's attributed stack.
json deepestFrame(const json& payload) {
    // Expects a payload with at least one crash, one stack and one root frame; the lookups do not
    // check for them.
    json frame = payload["crashDiagnostics"][0]["callStackTree"]["callStacks"][0]["callStackRootFrames"][0];
    // Follows the first child at each level. The child is copied before the assignment replaces
    // the parent that contains it.
    while (frame.contains("subFrames") && !frame["subFrames"].empty())
        frame = frame["subFrames"][0];
    return frame;
}

// Real processes crash here: `movlark-dev diag crash-child` arms crash capture and faults, and
// `movlark-dev diag launch` delivers what it left, as the next launch of the application would.
class RealCrash : public ::testing::Test {
protected:
    // The relay of "crash_bucketed" goes to a closed loopback port: nothing leaves the machine.
    void SetUp() override { environment_.set("MOVLARK_SERVICE_URL", "http://127.0.0.1:9"); }

    // The kind selects the fault and the site selects the place in the code where it happens, so
    // tests can vary one and keep the other.
    static RunResult crashChild(const std::string& kind, const std::string& site = "a") {
        return runProgram({devTool().string(), "diag", "crash-child", "--crash", kind, "--site", site});
    }
    // Analytics is on in either case, so a missing event can only be due to the crash reporting
    // setting.
    static RunResult launch(const std::string& crashReporting) {
        return runProgram(
            {devTool().string(), "diag", "launch", "--crash-reporting", crashReporting, "--analytics", "on"});
    }
    static std::vector<json> bucketedEvents() {
        std::vector<json> events;
        for (const json& line : readLines(LogFolder::path() / "analytics.log"))
            if (line["event"] == "crash_bucketed") events.push_back(line["properties"]);
        return events;
    }

    ScopedEnvironment environment_;
};

TEST_F(RealCrash, EachFaultIsCapturedAndDeliveredAtTheNextLaunch) {
    struct Row {
        const char* kind;
        int linuxSignal;
        int payloadSignal;
        const char* signalName;
        const char* exceptionName;
    };
    // Payloads carry Darwin signal numbers, which is why the "bus" row expects 10 although SIGBUS
    // is 7 on Linux. In the "stack-overflow" row the thread has no stack left for a handler, so
    // capture depends on an alternate one.
    const Row rows[] = {
        {"null-write", SIGSEGV, 11, "SIGSEGV", "EXC_BAD_ACCESS"},
        {"raise-segv", SIGSEGV, 11, "SIGSEGV", "EXC_BAD_ACCESS"},
        {"bus", SIGBUS, 10, "SIGBUS", "EXC_BAD_ACCESS"},
        {"fpe", SIGFPE, 8, "SIGFPE", "EXC_ARITHMETIC"},
        {"ill", SIGILL, 4, "SIGILL", "EXC_BAD_INSTRUCTION"},
        {"abort", SIGABRT, 6, "SIGABRT", "EXC_CRASH"},
        {"stack-overflow", SIGSEGV, 11, "SIGSEGV", "EXC_BAD_ACCESS"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Each row starts without a log folder. This keeps the file counts exact and makes the
        // child create the folder, whose permissions are checked below.
        fs::remove_all(LogFolder::path());

        const RunResult child = crashChild(row.kind);
        // A death by signal is reported as a shell does it, 128 plus the signal number, so SIGSEGV
        // gives 139. Capture must therefore still let the process die by its original signal.
        ASSERT_EQ(child.exitCode, 128 + row.linuxSignal) << child.err;
        const auto left = pendingFiles();
        ASSERT_EQ(left.size(), 1u);
        // The extension tells a finished payload from one that is still being prepared.
        EXPECT_EQ(left[0].extension(), ".json");
        // The child made the log folder itself: only the user may read crash payloads.
        for (const fs::path& folder : {LogFolder::path(), LogFolder::path() / ".pending"})
            EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;

        const RunResult next = launch("on");
        ASSERT_EQ(next.exitCode, 0) << next.err;
        const auto lines = readLines(LogFolder::path() / "crash.log");
        ASSERT_EQ(entryTypes(lines),
                  (std::vector<std::string>{"crash_diagnostic", "crash_bucket", "breadcrumbs"}));
        EXPECT_NE(lines[2]["payload"].get<std::string>().find("\"app_launch\""), std::string::npos);

        const json payload = decodedPayload(lines[0]);
        const json& metadata = payload["crashDiagnostics"][0]["diagnosticMetaData"];
        EXPECT_EQ(metadata["signal"], row.payloadSignal);
        // The stored payload is bucketed again in the test process, and the result is compared
        // below with what the launched process sent to analytics. Both must reach the same bucket
        // for the same payload.
        const auto buckets = CrashBucketer::buckets(payload.dump());
        ASSERT_EQ(buckets.size(), 1u);
        EXPECT_EQ(buckets[0].signal, row.signalName);
        EXPECT_EQ(buckets[0].threadState, row.exceptionName);
        EXPECT_EQ(buckets[0].frames.size(), 3u);

        const auto events = bucketedEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["crash_signal"], row.signalName);
        EXPECT_EQ(events[0]["crash_bucket"], buckets[0].bucket);
        EXPECT_TRUE(pendingFiles().empty()) << "delivered payloads and this run's partial are gone";
    }
}

TEST_F(RealCrash, TheNullWritesDeepestFrameIsTheCrashSite) {
    const fs::path addr2line = requireProgram("addr2line", "binutils");
    ASSERT_EQ(crashChild("null-write").exitCode, 128 + SIGSEGV);
    ASSERT_EQ(launch("on").exitCode, 0);
    const json frame = deepestFrame(decodedPayload(readLines(LogFolder::path() / "crash.log").at(0)));
    EXPECT_EQ(frame["binaryName"], devTool().filename().string());
    std::ostringstream offset;
    // addr2line reads addresses as hexadecimal, while the payload stores the offset as a number.
    offset << "0x" << std::hex << frame["offsetIntoBinaryTextSegment"].get<uint64_t>();
    const RunResult symbol = runProgram({addr2line.string(), "-f", "-e", devTool().string(), offset.str()});
    ASSERT_EQ(symbol.exitCode, 0) << symbol.err;
    // With -f the first output line is the function name and the next its source position. Names
    // are not demangled without -C, so the crash function needs C linkage to appear as plain
    // "crashSiteA".
    EXPECT_EQ(symbol.out.substr(0, symbol.out.find('\n')), "crashSiteA");
}

// All three crashes wait side by side until a single launch delivers them. Each payload is
// followed by its own bucket entry, and the trail is written once at the end.
TEST_F(RealCrash, OneSiteTwiceIsOneBucketTwoSitesAreTwo) {
    ASSERT_EQ(crashChild("null-write", "a").exitCode, 128 + SIGSEGV);
    ASSERT_EQ(crashChild("null-write", "a").exitCode, 128 + SIGSEGV);
    ASSERT_EQ(crashChild("null-write", "b").exitCode, 128 + SIGSEGV);
    ASSERT_EQ(launch("on").exitCode, 0);
    EXPECT_EQ(entryTypes(readLines(LogFolder::path() / "crash.log")),
              (std::vector<std::string>{"crash_diagnostic", "crash_bucket", "crash_diagnostic",
                                        "crash_bucket", "crash_diagnostic", "crash_bucket", "breadcrumbs"}));
    // A set folds equal buckets together, so three events from two sites leave two.
    std::set<std::string> buckets;
    for (const json& event : bucketedEvents())
        buckets.insert(event["crash_bucket"].get<std::string>());
    EXPECT_EQ(buckets.size(), 2u);
    EXPECT_TRUE(pendingFiles().empty());
}

TEST_F(RealCrash, WithoutConsentThePayloadWaits) {
    ASSERT_EQ(crashChild("abort").exitCode, 128 + SIGABRT);
    ASSERT_EQ(launch("off").exitCode, 0);
    EXPECT_FALSE(fs::exists(LogFolder::path() / "crash.log"));
    EXPECT_TRUE(bucketedEvents().empty());
    const auto left = pendingFiles();
    // One file means two things here: the payload was kept, and the launch without consent left no
    // file of its own.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].extension(), ".json");

    // The same payload is delivered once consent is given, so the earlier launch only postponed
    // it.
    ASSERT_EQ(launch("on").exitCode, 0);
    EXPECT_EQ(entryTypes(readLines(LogFolder::path() / "crash.log")).front(), "crash_diagnostic");
    EXPECT_TRUE(pendingFiles().empty());
}

// The application itself: killed by SIGSEGV while crash reporting is on, it dies by that signal
// (status 139 in a shell), and its next launch delivers the crash.
TEST_F(RealCrash, TheApplicationKilledBySegvReportsAtItsNextLaunch) {
    const fs::path trace = makeTempDir("trace") / "trace.jsonl";
    environment_.set("QT_QPA_PLATFORM", "offscreen").set("MOVLARK_TRACE_FILE", trace.string());
    PreferencesStore::standard().setBoolean("crashReportingEnabled", true);
    // Counts the launch lines in the trace file. Both runs append to the same file, so the second
    // start is recognised by a count of 2.
    const auto launches = [&] {
        std::ifstream in(trace);
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);)
            count += line.find("\"launch\"") != std::string::npos;
        return count;
    };

    {
        // The inner block ends the first process object before the second run starts.
        BackgroundProcess app({MOVLARK_APP_PROGRAM}, true);
        // The signal must not be sent before the application has started up, or it could die with
        // capture not yet armed and leave no payload.
        ASSERT_TRUE(eventually([&] { return launches() == 1; }, std::chrono::seconds(20)));
        const auto armed = pendingFiles();
        ASSERT_EQ(armed.size(), 1u);
        // While the application runs, its pending file is still a partial one. The crash turns it
        // into the finished file checked after the block.
        EXPECT_EQ(armed[0].extension(), ".partial");
        ::kill(app.pid(), SIGSEGV);
        EXPECT_EQ(app.wait(std::chrono::seconds(20)), 139);
    }
    const auto left = pendingFiles();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].extension(), ".json");

    BackgroundProcess app({MOVLARK_APP_PROGRAM}, true);
    ASSERT_TRUE(eventually([&] { return launches() == 2; }, std::chrono::seconds(20)));
    const fs::path crashLog = LogFolder::path() / "crash.log";
    // Delivery goes on after the launch line has been traced, so the log is polled until its three
    // entries are there. Reading it once could catch it half written.
    ASSERT_TRUE(eventually([&] { return readLines(crashLog).size() >= 3; }, std::chrono::seconds(20)));
    const auto lines = readLines(crashLog);
    EXPECT_EQ(entryTypes(lines),
              (std::vector<std::string>{"crash_diagnostic", "crash_bucket", "breadcrumbs"}));
    EXPECT_EQ(CrashBucketer::buckets(decodedPayload(lines[0]).dump()).at(0).signal, "SIGSEGV");
    ::kill(app.pid(), SIGTERM);
    // SIGTERM has to lead to an orderly exit with status 0, not to a death by signal, which would
    // show as 143 (128 + 15).
    EXPECT_EQ(app.wait(std::chrono::seconds(20)), 0);
    EXPECT_TRUE(pendingFiles().empty()) << "a clean exit leaves no partial payload";
}

} // namespace
} // namespace movlark::test
