/*
 * Runs the developer tool's report command as a separate program and checks what it prints, what
 * reaches an HTTP server and what ends up on disk. A test first writes a fresh crash log, then
 * passes the answer to the send question on the command line, so nothing waits for input. The
 * fixture gives the tool a server address and a key through environment variables. The outcome is
 * read from the exit code, the alert lines on standard output, the log on standard error and the
 * requests the server recorded.
 */
#include "Diagnostics/LogFolder.hpp"
#include "Foundation/ISO8601.hpp"
#include "Platform/Base64.hpp"
#include "Types/VersionUtils.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using nlohmann::json;

// 19 characters, like the real one.
constexpr const char* kKey = "k3y-FOR-t3sts-0nly!";

// The cast drops the clock's finer digits, since a timestamp with fractional seconds does not
// count as a recent crash.
std::string isoNow() {
    return ISO8601::format(
        std::chrono::time_point_cast<DateSeconds::duration>(std::chrono::system_clock::now()));
}

// A crash log with one crash at site "crashSiteA" a moment ago and a short trail.
void writeRecentCrash() {
    const std::string payload =
        R"({"crashDiagnostics":[{"diagnosticMetaData":{"signal":11,"exceptionType":1},"callStackTree":{"callStacks":[)"
        R"({"threadAttributed":true,"callStackRootFrames":[{"binaryName":"movlark-app","offsetIntoBinaryTextSegment":10,)"
        R"("subFrames":[{"binaryName":"movlark-app","offsetIntoBinaryTextSegment":20}]}]}]}}]})";
    // Each call makes one log line with the same six fields. The payload is a string in both
    // cases: Base64 text for the crash, plain JSON text for the trail.
    const auto line = [](const std::string& type, const std::string& text) {
        return json{{"timestamp", isoNow()}, {"type", type},         {"appVersion", "0.1"},
                    {"buildNumber", "1"},    {"osVersion", "Linux"}, {"payload", text}}
                   .dump() +
               "\n";
    };
    fs::create_directories(LogFolder::path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // tool started next reads a complete file. Opening it also replaces an earlier log.
    std::ofstream(LogFolder::path() / "crash.log")
        << line("crash_diagnostic", Base64::encode(payload))
        << line("breadcrumbs", R"([{"timestamp":"2026-01-01T00:00:00Z","event":"app_launch"}])");
}

std::string everythingWrittenUnder(const fs::path& folder) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

// `movlark-dev diag report` against a loopback feedback receiver.
class CrashReport : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("MOVLARK_SERVICE_URL", server_.baseURL()).set("MOVLARK_API_KEY", kKey);
    }

    static RunResult report(const std::string& answer) {
        return runProgram({devTool().string(), "diag", "report", "--answer", answer});
    }

    LoopbackHttpServer server_;
    ScopedEnvironment environment_;
};

TEST_F(CrashReport, SendingPostsTheSummaryWithTheKeyAndTellsTheOutcome) {
    writeRecentCrash();
    struct Row {
        int status;
        const char* lastLine;
    };
    // Only 200 and 201 count as sent here. 202 is also in the 2xx range but must give the same
    // error alert as 500.
    const Row rows[] = {
        {201, "alert: Crash Report Sent | Thanks - your crash report was sent to the Movlark developers."},
        {200, "alert: Crash Report Sent | Thanks - your crash report was sent to the Movlark developers."},
        {202, "alert: Diagnostics Error | Could not send the crash report. Please try again later."},
        {500, "alert: Diagnostics Error | Could not send the crash report. Please try again later."},
    };
    // The server keeps requests from earlier rows, so the expected count grows by one per row and
    // the newest request is the last one. In the third row, for example, three are awaited and the
    // third is inspected.
    std::size_t expectedRequests = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        server_.respond(row.status);
        const RunResult result = report("send");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out,
                  std::string("alert: Report Last Crash? | A crash summary and the recent activity log will "
                              "be sent to the Movlark developers. No file contents or personal data "
                              "are included.\n") +
                      row.lastLine + "\n");
        const auto requests = server_.waitForRequests(++expectedRequests);
        ASSERT_EQ(requests.size(), expectedRequests);
        const RecordedRequest& request = requests.back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/feedback");
        EXPECT_EQ(request.header("X-API-Key"), kKey);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        const json body = json::parse(request.body);
        // The three fields are category, appVersion and message. Another field added to the report
        // has to be allowed for here.
        EXPECT_EQ(body.size(), 3u) << "no e-mail in a crash report";
        EXPECT_EQ(body["category"], "bug");
        EXPECT_TRUE(body["appVersion"].is_string());
        const std::string message = body["message"];
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(message.rfind("Movlark " + body["appVersion"].get<std::string>() + "\n\nCrash bucket: ", 0),
                  0u)
            << message;
        // The names come from signal 11 and exception type 1 in the payload. The two frame lines
        // below are its offsets 10 and 20, root frame first.
        EXPECT_NE(message.find("Signal: SIGSEGV\nException: EXC_BAD_ACCESS\n"), std::string::npos);
        EXPECT_NE(message.find("  movlark-app+10\n  movlark-app+20\n"), std::string::npos);
        EXPECT_NE(message.find("Recent activity (last 1):\n  2026-01-01T00:00:00Z  app_launch\n"),
                  std::string::npos);
        EXPECT_EQ(result.err.find(kKey), std::string::npos) << "the key reached a log line";
        EXPECT_EQ(result.out.find(kKey), std::string::npos);
    }
    // Checked after all four sends, so files written on both the success and the failure path are
    // covered.
    EXPECT_EQ(everythingWrittenUnder(testHome()).find(kKey), std::string::npos) << "the key reached a file";
}

TEST_F(CrashReport, CancelSendsNothingAndNoCrashSaysSo) {
    writeRecentCrash();
    const RunResult cancelled = report("cancel");
    ASSERT_EQ(cancelled.exitCode, 0) << cancelled.err;
    EXPECT_EQ(cancelled.out.find("alert: Report Last Crash? | "), 0u);
    // The first line break must be the last character, which means exactly one line. Empty output
    // would pass this comparison alone, as both sides wrap to the same value, but it fails the
    // check above.
    EXPECT_EQ(cancelled.out.find('\n'), cancelled.out.size() - 1) << "one alert only: " << cancelled.out;

    fs::remove(LogFolder::path() / "crash.log");
    // The answer is "send", yet with no log the question is not asked and the only output is the
    // notice.
    const RunResult none = report("send");
    EXPECT_EQ(none.out,
              "alert: No Recent Crash | Movlark hasn't recorded a crash recently. There's nothing to "
              "report.\n");
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CrashReport, WithoutAKeyNothingIsSent) {
    environment_.set("MOVLARK_API_KEY", std::nullopt);
    // The variable is cleared first, so a key that is still found here belongs to the build, and
    // the case without a key cannot be produced.
    if (!VersionUtils::internalAPIKey().empty()) GTEST_SKIP() << "this build has a service key compiled in";
    writeRecentCrash();
    const RunResult result = report("send");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The leading line break shows that the error follows the question: the key is missed only
    // after the user agreed. The exit code is still 0.
    EXPECT_NE(result.out.find("\nalert: Diagnostics Error | Failed to prepare crash report.\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("Movlark: service key not configured; POST /feedback not sent"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(server_.requests().empty());
}

} // namespace
} // namespace movlark::test
