/*
 * CrashBucketer reads crash diagnostics as JSON and reduces each to a signal name, an exception
 * name, a few frames and a bucket that groups like crashes. The frames come from following one
 * chain down a call stack tree, each is turned into a signature, and the bucket is a short hash of
 * the joined signatures. The tests check each of these steps, then whole payloads, and above all
 * what malformed input gives: "unknown", zero or an empty list rather than an exception.
 */
#include "Diagnostics/CrashBucketer.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using nlohmann::json;

// A call stack tree with one stack whose chain of frames runs root first.
json stackTree(const std::vector<std::string>& names, bool attributed = true) {
    json frame;
    // Built from the inside out: names are taken in reverse and each new frame wraps the one
    // before. For A, B the first pass makes B, the second makes A with B in its subFrames, so the
    // root ends up outermost.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        json outer = {{"binaryName", *it}, {"offsetIntoBinaryTextSegment", 100}};
        // The innermost frame gets no subFrames key at all, which marks the end of the chain.
        if (!frame.is_null()) outer["subFrames"] = json::array({frame});
        frame = outer;
    }
    return {
        {"callStacks", json::array({{{"threadAttributed", attributed}, {"callStackRootFrames", {frame}}}})}};
}

// Numbers may come as JSON numbers or as strings. A fraction is cut off, so 10.9 counts as 10,
// while a space, a trailing letter or a value too large for an integer gives "unknown". A readable
// number without a known name is kept in the text, as in signal_14. The names follow Darwin's
// numbering, where 10 is SIGBUS; on Linux 10 is SIGUSR1, so names taken from the host's signal
// header would not fit there.
TEST(CrashBucketer, NamesSignalAndExceptionFromMetadata) {
    struct Row {
        const char* metadata;
        const char* signal;
        const char* threadState;
    };
    const Row rows[] = {
        {R"({"signal": 11, "exceptionType": 1})", "SIGSEGV", "EXC_BAD_ACCESS"},
        {R"({"signal": "6", "exceptionType": "+10"})", "SIGABRT", "EXC_CRASH"},
        {R"({"signal": 14, "exceptionType": 42})", "signal_14", "exc_42"},
        {R"({"signal": 10.9, "exceptionType": -3})", "SIGBUS", "exc_-3"},
        {R"({"signal": " 6", "exceptionType": "1x"})", "unknown", "unknown"},
        // One optional sign, then digits only: a second sign, or no digit after the sign, is no number.
        {R"({"signal": "-6", "exceptionType": "-3"})", "signal_-6", "exc_-3"},
        {R"({"signal": "+-6", "exceptionType": "+-1"})", "unknown", "unknown"},
        {R"({"signal": "-+6", "exceptionType": "--1"})", "unknown", "unknown"},
        {R"({"signal": "++6", "exceptionType": "+"})", "unknown", "unknown"},
        {R"({"signal": "-", "exceptionType": ""})", "unknown", "unknown"},
        {R"({"signal": true, "exceptionType": null})", "unknown", "unknown"},
        {R"({"signal": "99999999999999999999", "exceptionType": 1e300})", "unknown", "unknown"},
        {R"("not an object")", "unknown", "unknown"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.metadata);
        const auto info = CrashBucketer::bucket({{"diagnosticMetaData", json::parse(row.metadata)}});
        EXPECT_EQ(info.signal, row.signal);
        EXPECT_EQ(info.threadState, row.threadState);
    }
    // With no metadata and no call stack the bucket is the word "unknown", not the hash of an
    // empty string.
    const auto bare = CrashBucketer::bucket(json::object());
    EXPECT_EQ(bare.signal, "unknown");
    EXPECT_EQ(bare.threadState, "unknown");
    EXPECT_EQ(bare.bucket, "unknown");
    EXPECT_TRUE(bare.frames.empty());
}

// The offset is preferred and the address is used when the offset is missing or unreadable: offset
// "x" with address "12" gives +12. A missing or non-string name becomes "?", a missing number
// becomes 0, and a negative number keeps its sign after the plus.
TEST(CrashBucketer, FrameSignatures) {
    struct Row {
        const char* frame;
        const char* text;
    };
    const Row rows[] = {
        {R"({"binaryName": "Movlark", "offsetIntoBinaryTextSegment": 1234})", "Movlark+1234"},
        {R"({"binaryName": "Movlark", "address": 77})", "Movlark+77"},
        {R"({"binaryName": "Movlark", "offsetIntoBinaryTextSegment": "x", "address": "12"})", "Movlark+12"},
        {R"({"offsetIntoBinaryTextSegment": -5})", "?+-5"},
        {R"({"binaryName": 3})", "?+0"},
        {R"({})", "?+0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.frame);
        EXPECT_EQ(CrashBucketer::signature(json::parse(row.frame)), row.text);
    }
}

TEST(CrashBucketer, ShortHashMatchesKnownValues) {
    // Fixed results pin the hash. Buckets are made with it, so a change to the function would put
    // known crashes under new names.
    EXPECT_EQ(CrashBucketer::shortHash(""), "739d0383");
    EXPECT_EQ(CrashBucketer::shortHash("abc"), "0db89efd");
}

TEST(CrashBucketer, FollowsTheFirstChainOfTheAttributedStack) {
    const json chain = stackTree({"A", "B", "C", "D", "E"});
    // The limit keeps the end of the chain farthest from the root, and the result still runs root
    // first: five frames with a limit of 3 leave C, D, E.
    EXPECT_EQ(CrashBucketer::deepestFrames(&chain, 3), (std::vector<std::string>{"C+100", "D+100", "E+100"}));
    const json shortChain = stackTree({"A", "B"});
    EXPECT_EQ(CrashBucketer::deepestFrames(&shortChain, 3), (std::vector<std::string>{"A+100", "B+100"}));

    // Siblings are never visited: only the first root and the first of each subFrames.
    json siblings = stackTree({"A", "B"});
    auto& roots = siblings["callStacks"][0]["callStackRootFrames"];
    // Both extra frames are appended behind the existing ones, so the first root and its first
    // subframe remain the path to follow.
    roots[0]["subFrames"].push_back({{"binaryName", "Sibling"}});
    roots.push_back({{"binaryName", "SecondRoot"}});
    EXPECT_EQ(CrashBucketer::deepestFrames(&siblings, 3), (std::vector<std::string>{"A+100", "B+100"}));

    // The attributed stack wins only when "threadAttributed" is the boolean true.
    for (const json& notAttributed : {json(0), json("true"), json(false)}) {
        SCOPED_TRACE(notAttributed.dump());
        json tree = stackTree({"First"});
        // Neither stack is marked with a real true at this point, so the first stack in the list
        // is used.
        tree["callStacks"][0]["threadAttributed"] = notAttributed;
        json second = stackTree({"Second"})["callStacks"][0];
        second["threadAttributed"] = notAttributed;
        tree["callStacks"].push_back(second);
        EXPECT_EQ(CrashBucketer::deepestFrames(&tree, 3), (std::vector<std::string>{"First+100"}));
        // Now the second stack is marked and wins although it comes later.
        tree["callStacks"][1]["threadAttributed"] = true;
        EXPECT_EQ(CrashBucketer::deepestFrames(&tree, 3), (std::vector<std::string>{"Second+100"}));
    }

    // Each of these breaks off at a different level: no list of stacks, an empty list, a stack
    // without roots, a stack that is not an object, and an empty list of roots.
    for (const char* empty : {R"({})", R"({"callStacks": []})", R"({"callStacks": [{}]})",
                              R"({"callStacks": [1]})", R"({"callStacks": [{"callStackRootFrames": []}]})"}) {
        SCOPED_TRACE(empty);
        const json tree = json::parse(empty);
        EXPECT_TRUE(CrashBucketer::deepestFrames(&tree, 3).empty());
    }
    // A null pointer stands for a diagnostic without a tree and gives no frames either.
    EXPECT_TRUE(CrashBucketer::deepestFrames(nullptr, 3).empty());
}

TEST(CrashBucketer, SameFramesGiveTheSameBucketWhateverTheSignal) {
    const json tree = stackTree({"main", "run", "crashSiteA"});
    const auto segv = CrashBucketer::bucket(
        {{"diagnosticMetaData", {{"signal", 11}, {"exceptionType", 1}}}, {"callStackTree", tree}});
    const auto abrt = CrashBucketer::bucket(
        {{"diagnosticMetaData", {{"signal", 6}, {"exceptionType", 10}}}, {"callStackTree", tree}});
    EXPECT_EQ(segv.bucket, abrt.bucket);
    // Spells out the input of the hash: the signatures root first, joined by a vertical bar.
    // Changing the separator or the order changes the bucket.
    EXPECT_EQ(segv.bucket, CrashBucketer::shortHash("main+100|run+100|crashSiteA+100"));
    // Only the deepest frame's name differs from the tree above, which is enough for another
    // bucket.
    const auto other = CrashBucketer::bucket({{"callStackTree", stackTree({"main", "run", "crashSiteB"})}});
    EXPECT_NE(other.bucket, segv.bucket);
}

// The list is taken whole or not at all: in [{}, 3] the number makes the result empty, even though
// {} alone would be accepted.
TEST(CrashBucketer, PayloadLevelFailuresGiveNoBuckets) {
    for (const char* payload :
         {"not json", "[]", R"({"crashDiagnostics": {}})", R"({"crashDiagnostics": [{}, 3]})", R"({})"}) {
        SCOPED_TRACE(payload);
        EXPECT_TRUE(CrashBucketer::buckets(payload).empty());
    }
    // An empty diagnostic still yields an entry, filled with "unknown", so results keep the number
    // and order of the diagnostics.
    const auto two =
        CrashBucketer::buckets(R"({"crashDiagnostics": [{"diagnosticMetaData": {"signal": 4}}, {}]})");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].signal, "SIGILL");
    EXPECT_EQ(two[1].signal, "unknown");
}

} // namespace
} // namespace movlark
