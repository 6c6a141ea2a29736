/*
 * Checks the functions that turn crash log text into a report, entirely in memory. Small builders
 * nest the data as the log does: frames become a payload, the payload is Base64 encoded, and the
 * result is wrapped in a one-line entry. Tests join such entries into a log and pass it to
 * hasRecentCrash(), which judges time, or to crashSummary(), which builds the text shown to the
 * developers. The order of entries matters, because the last crash and the last usable trail
 * decide the result.
 */
#include "Diagnostics/CrashSummary.hpp"

#include "Diagnostics/CrashBucketer.hpp"
#include "Platform/Base64.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using nlohmann::json;

// The reference time for the window test. Seven days earlier is 2026-03-03T12:00:00Z.
const DateSeconds kNow = *ISO8601::parse("2026-03-10T12:00:00Z");

// dump() escapes line breaks inside the payload, so an entry stays on one line whatever it
// carries.
std::string entry(const std::string& type, const std::string& timestamp, const std::string& payload) {
    return json{{"timestamp", timestamp}, {"type", type},         {"appVersion", "1.0"},
                {"buildNumber", "1"},     {"osVersion", "Linux"}, {"payload", payload}}
               .dump() +
           "\n";
}

// The default timestamp is one hour before kNow, well inside the window. Tests that need a payload
// with broken encoding call entry() directly.
std::string crashEntry(const std::string& payloadJSON,
                       const std::string& timestamp = "2026-03-10T11:00:00Z") {
    return entry("crash_diagnostic", timestamp, Base64::encode(payloadJSON));
}

// A payload of one crash whose chain runs through the given frames, root first.
std::string payload(const std::vector<std::string>& frames, int signal = 11, int exceptionType = 1) {
    json frame;
    // Walks from the deepest frame outwards, wrapping the chain so far as the child of the next
    // frame. For {"a", "b"} it makes b first, then a with b in its subFrames. The fixed offset 16
    // is where "+16" in the expected texts comes from.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        json outer = {{"binaryName", *it}, {"offsetIntoBinaryTextSegment", 16}};
        if (!frame.is_null()) outer["subFrames"] = json::array({frame});
        frame = outer;
    }
    json stack = {{"threadAttributed", true}};
    // With no frames given, the attributed stack has no root frame list at all, rather than an
    // empty one.
    if (!frame.is_null()) stack["callStackRootFrames"] = json::array({frame});
    // The JSON library reads a brace list as an object only when all its elements are pairs that
    // start with a string. The extra braces around the two pairs therefore make an array holding
    // one crash object.
    return json{{"crashDiagnostics",
                 {{{"diagnosticMetaData", {{"signal", signal}, {"exceptionType", exceptionType}}},
                   {"callStackTree", {{"callStacks", {stack}}}}}}}}
        .dump();
}

// Produces one trail entry with numbered steps, so a test can tell which ones were kept: a count
// of 60 gives step 0 to step 59.
std::string breadcrumbs(int count, int first = 0) {
    json trail = json::array();
    for (int i = first; i < first + count; ++i)
        trail.push_back({{"timestamp", "2026-03-10T10:00:00Z"}, {"event", "step " + std::to_string(i)}});
    return entry("breadcrumbs", "2026-03-10T11:00:00Z", trail.dump());
}

TEST(CrashSummary, RecentCrashWindow) {
    struct Row {
        const char* name;
        std::string log;
        bool recent;
    };
    // The limit is inclusive to the second and a future time counts as recent. The rows with "{}"
    // that expect true show that the payload's content is not examined, only the entry's type and
    // time.
    const Row rows[] = {
        {"exactly seven days old", crashEntry("{}", "2026-03-03T12:00:00Z"), true},
        {"a second older", crashEntry("{}", "2026-03-03T11:59:59Z"), false},
        {"stamped in the future", crashEntry("{}", "2026-03-11T00:00:00Z"), true},
        {"fractional seconds", crashEntry("{}", "2026-03-10T11:00:00.500Z"), false},
        {"another type", entry("crash_bucket", "2026-03-10T11:00:00Z", ""), false},
        {"after a cut-off line", "{\"type\":\"crash_diag\n" + crashEntry("{}"), true},
        {"empty", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Diagnostics::hasRecentCrash(row.log, kNow, Diagnostics::kRecentCrashWindowSeconds),
                  row.recent);
    }
}

TEST(CrashSummary, AssemblesBucketSiteAndActivity) {
    const std::string log = breadcrumbs(2) + crashEntry(payload({"main", "run", "work", "crashSiteA"})) +
                            entry("error", "2026-03-10T11:00:00Z", "ignored");
    const auto summary = Diagnostics::crashSummary(log, "Movlark 1.2 (34)");
    ASSERT_TRUE(summary);
    // Only the three deepest of the four frames count, so "main" is missing from both the hash
    // input and the printed site. The hash joins them with "|", root side first.
    const std::string bucket = CrashBucketer::shortHash("run+16|work+16|crashSiteA+16");
    EXPECT_EQ(*summary, "Movlark 1.2 (34)\n\n"
                        "Crash bucket: " +
                            bucket +
                            "\n"
                            "Signal: SIGSEGV\n"
                            "Exception: EXC_BAD_ACCESS\n"
                            "Crash site (deepest frames):\n  run+16\n  work+16\n  crashSiteA+16\n"
                            "\nRecent activity (last 2):\n"
                            "  2026-03-10T10:00:00Z  step 0\n  2026-03-10T10:00:00Z  step 1\n");
}

TEST(CrashSummary, ActivityKeepsTheLastFiftyOfTheLastTrail) {
    // Steps 0 to 9 fall off, so the list opens with step 10 and its heading gives the kept number,
    // not 60.
    const auto summary = Diagnostics::crashSummary(breadcrumbs(60) + crashEntry(payload({"a"})), "H");
    ASSERT_TRUE(summary);
    EXPECT_NE(summary->find("\nRecent activity (last 50):\n  2026-03-10T10:00:00Z  step 10\n"),
              std::string::npos);
    EXPECT_EQ(summary->find("step 9\n"), std::string::npos);
    EXPECT_NE(summary->find("step 59\n"), std::string::npos);

    // An empty last trail removes the section, however full an earlier one was.
    const auto emptied = Diagnostics::crashSummary(breadcrumbs(3) + crashEntry(payload({"a"})) +
                                                       entry("breadcrumbs", "2026-03-10T11:00:00Z", "[]"),
                                                   "H");
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->find("Recent activity"), std::string::npos);

    // Crumbs without a string timestamp or event are dropped; a trail that is not all objects is
    // skipped as a whole.
    const std::string mixed =
        entry("breadcrumbs", "t", R"([{"timestamp":"T","event":"kept"},{"event":"no time"}])") +
        entry("breadcrumbs", "t", R"([{"timestamp":"T","event":"x"}, 3])");
    const auto filtered = Diagnostics::crashSummary(mixed + crashEntry(payload({"a"})), "H");
    ASSERT_TRUE(filtered);
    EXPECT_NE(filtered->find("(last 1):\n  T  kept\n"), std::string::npos);
}

TEST(CrashSummary, NoSummaryWithoutAUsableLastCrash) {
    struct Row {
        const char* name;
        std::string log;
    };
    // In the base64 row an earlier crash is perfectly usable, but there is no falling back to it:
    // an unusable last crash means no summary.
    const Row rows[] = {
        {"empty log", "\n\n"},
        {"no crash entry", breadcrumbs(2)},
        {"last payload not base64", crashEntry(payload({"a"})) + entry("crash_diagnostic", "t", "%%%")},
        {"payload with no crash", crashEntry(R"({"crashDiagnostics": []})")},
        {"payload not JSON", crashEntry("garbage")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(Diagnostics::crashSummary(row.log, "H"));
    }
}

TEST(CrashSummary, NoFramesNoCrashSite) {
    // Signal 6 and exception type 10 are still named without a stack. The bucket reads "unknown",
    // and the site and activity sections are left out with their headings.
    const auto summary = Diagnostics::crashSummary(crashEntry(payload({}, 6, 10)), "H");
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, "H\n\nCrash bucket: unknown\nSignal: SIGABRT\nException: EXC_CRASH\n");
}

} // namespace
} // namespace movlark
