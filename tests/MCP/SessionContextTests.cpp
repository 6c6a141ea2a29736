/*
 * Checks what a session remembers: recordings in progress, finished recordings, identifiers given
 * up, recent outputs and settings. A finished recording enters by being added, moves to the recent
 * end when it is fetched or added again, and leaves by removal or when a fourth one pushes it out.
 * Either exit puts its identifier among the released ones, a list with its own limit of 256.
 * Recordings in progress are kept apart and leave no such trace when removed. No test shares a
 * context with another, and the last one uses a single context from four threads at once.
 */
#include "MCP/SessionContext.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// Only the identifier and the frame rate vary between callers; the duration of 2.5 is exact in
// binary, so it can be compared later without rounding trouble.
CompletedRecording completed(const std::string& id, int fps = 30) {
    CompletedRecording recording;
    recording.sessionID = id;
    recording.fps = fps;
    recording.duration = 2.5;
    return recording;
}

using IDs = std::vector<std::string>;

TEST(SessionContext, StartsEmpty) {
    SessionContext context("9.9.9");
    EXPECT_EQ(context.cliVersion(), "9.9.9");
    EXPECT_FALSE(context.getActiveRecording("rec-00000000"));
    EXPECT_FALSE(context.removeActiveRecording("rec-00000000"));
    EXPECT_FALSE(context.getCompletedRecording("rec-00000000"));
    EXPECT_FALSE(context.removeCompletedRecording("rec-00000000"));
    // Asked after the two removals above, which found nothing: a removal that fails must not mark
    // the identifier as released.
    EXPECT_FALSE(context.wasReleased("rec-00000000"));
    EXPECT_TRUE(context.activeSessionIDs().empty());
    EXPECT_TRUE(context.completedSessionIDs().empty());
    EXPECT_TRUE(context.recentOutputs().empty());
    EXPECT_FALSE(context.setting("x"));
    EXPECT_FALSE(context.simulatorDriver());
}

TEST(SessionContext, KeepsTheThreeMostRecentlyUsedCompletedRecordings) {
    struct Row {
        const char* name;
        std::vector<std::string> steps; // "+X" adds X, "?X" gets X, "-X" removes X
        // The expected list runs from the least to the most recently used, so its first entry is
        // the next to be pushed out.
        IDs order;
        // Identifiers that must count as released, in any order, whether they were pushed out or
        // removed.
        IDs released;
    } rows[] = {
        {"fourth add evicts the oldest", {"+A", "+B", "+C", "+D"}, {"B", "C", "D"}, {"A"}},
        {"a get is a use", {"+A", "+B", "+C", "?A", "+D"}, {"C", "A", "D"}, {"B"}},
        {"adding again replaces and touches", {"+A", "+B", "+C", "+A"}, {"B", "C", "A"}, {}},
        {"a failed get changes nothing", {"+A", "+B", "?Z", "+C"}, {"A", "B", "C"}, {}},
        {"removal releases", {"+A", "+B", "-A"}, {"B"}, {"A"}},
        {"long run", {"+A", "+B", "+C", "+D", "+E", "?C", "+F"}, {"E", "C", "F"}, {"A", "B", "D"}},
    };
    // The long run traced: A, B, C fill the three places; D pushes out A and E pushes out B,
    // leaving C, D, E. Getting C makes it D, E, C, so F pushes out D and E, C, F remain. Had the
    // get not counted as a use, C would have gone instead.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SessionContext context("1");
        for (const std::string& step : row.steps) {
            // The first character is the operation and the rest is the identifier.
            std::string id = step.substr(1);
            if (step[0] == '+')
                context.addCompletedRecording(completed(id));
            else if (step[0] == '?')
                context.getCompletedRecording(id);
            else
                context.removeCompletedRecording(id);
        }
        EXPECT_EQ(context.completedSessionIDs(), row.order);
        // Z is asked for in one row but added in none, so it must stay unreleased: an unknown
        // identifier is told apart from a released one. The same loop checks that the recordings
        // still held are not reported as released.
        for (std::string id : {"A", "B", "C", "D", "E", "F", "Z"}) {
            bool released = std::find(row.released.begin(), row.released.end(), id) != row.released.end();
            EXPECT_EQ(context.wasReleased(id), released) << id;
            if (released) {
                // A get is tried just for released identifiers, where it must find nothing.
                EXPECT_FALSE(context.getCompletedRecording(id)) << id;
            }
        }
    }
}

TEST(SessionContext, RemovingACompletedRecordingReleasesItOnce) {
    SessionContext context("1");
    // The rate of 24 differs from the helper's default of 30, so the check at the end proves that
    // this value was kept.
    context.addCompletedRecording(completed("A", 24));
    std::optional<CompletedRecording> handedOut = context.getCompletedRecording("A");
    EXPECT_TRUE(context.removeCompletedRecording("A"));
    // The second removal finds nothing and says so, yet the identifier goes on counting as
    // released.
    EXPECT_FALSE(context.removeCompletedRecording("A"));
    EXPECT_TRUE(context.wasReleased("A"));
    // A record handed out earlier stays complete.
    ASSERT_TRUE(handedOut);
    EXPECT_EQ(handedOut->sessionID, "A");
    EXPECT_EQ(handedOut->fps, 24);
    EXPECT_DOUBLE_EQ(handedOut->duration, 2.5);
}

// One identifier goes through both stores. While active it is invisible to the calls for finished
// recordings, and removing it there hands the record back without a release. Only after it is
// added as finished and removed again does it count as released.
TEST(SessionContext, ActiveRecordingsAreSeparateFromReleases) {
    SessionContext context("1");
    ActiveRecording active;
    active.sessionID = "rec-aaaaaaaa";
    active.fps = 15;
    // Four different numbers, so that swapped fields would be noticed.
    active.windowFrame = Rect{1, 2, 3, 4};
    context.addActiveRecording(active);
    EXPECT_EQ(context.activeSessionIDs(), IDs{"rec-aaaaaaaa"});
    EXPECT_FALSE(context.getCompletedRecording("rec-aaaaaaaa"));
    EXPECT_FALSE(context.removeCompletedRecording("rec-aaaaaaaa"));
    std::optional<ActiveRecording> removed = context.removeActiveRecording("rec-aaaaaaaa");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->fps, 15);
    EXPECT_EQ(removed->windowFrame, (Rect{1, 2, 3, 4}));
    EXPECT_FALSE(context.wasReleased("rec-aaaaaaaa"));
    EXPECT_FALSE(context.removeActiveRecording("rec-aaaaaaaa"));
    context.addCompletedRecording(completed("rec-aaaaaaaa"));
    EXPECT_TRUE(context.removeCompletedRecording("rec-aaaaaaaa"));
    EXPECT_TRUE(context.wasReleased("rec-aaaaaaaa"));
}

TEST(SessionContext, RemembersTheLast256Releases) {
    SessionContext context("1");
    // One more than the limit, so rec-0 falls out and rec-1 to rec-256 stay. Each recording is
    // removed right after it is added, so the limit of three finished recordings does not come
    // into play.
    for (int i = 0; i < 257; ++i) {
        std::string id = "rec-" + std::to_string(i);
        context.addCompletedRecording(completed(id));
        EXPECT_TRUE(context.removeCompletedRecording(id));
    }
    EXPECT_FALSE(context.wasReleased("rec-0"));
    for (int i = 1; i < 257; ++i)
        EXPECT_TRUE(context.wasReleased("rec-" + std::to_string(i))) << i;
    // A released identifier released again keeps its first place: releasing rec-1 once more and
    // then one new identifier drops rec-1, not rec-2.
    context.addCompletedRecording(completed("rec-1"));
    // The list is full at this point with rec-1 at its front. After rec-new it holds rec-2 to
    // rec-256 and rec-new, again 256 entries.
    context.removeCompletedRecording("rec-1");
    context.addCompletedRecording(completed("rec-new"));
    context.removeCompletedRecording("rec-new");
    EXPECT_FALSE(context.wasReleased("rec-1"));
    EXPECT_TRUE(context.wasReleased("rec-2"));
}

TEST(SessionContext, KeepsTheLast50Outputs) {
    SessionContext context("1");
    // Fifty-one outputs for fifty places: the first is dropped, and the rest keep the order in
    // which they were added.
    for (int i = 1; i <= 51; ++i)
        context.addRecentOutput(RecentOutput{"/out/" + std::to_string(i), i, "1x1", {}});
    std::vector<RecentOutput> outputs = context.recentOutputs();
    // Must stop the test on failure, because front and back of an empty vector are undefined.
    ASSERT_EQ(outputs.size(), 50u);
    EXPECT_EQ(outputs.front().path, "/out/2");
    EXPECT_EQ(outputs.back().path, "/out/51");
}

TEST(SessionContext, SettingsAreStoredByKey) {
    SessionContext context("1");
    context.setSetting(JSONValue(5), "fps");
    // The value comes first and the key second. The new value replaces the old one even though its
    // type differs.
    context.setSetting(JSONValue("x"), "fps");
    EXPECT_EQ(context.setting("fps"), JSONValue("x"));
}

TEST(SessionContext, GeneratesRecordingIdentifiers) {
    std::regex form("rec-[0-9a-f]{8}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = SessionContext::generateSessionID();
        // Four characters for the prefix and eight hexadecimal digits make twelve.
        EXPECT_EQ(id.size(), 12u);
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // Eight hexadecimal digits allow 4294967296 identifiers, so a repeat among 200 evenly drawn
    // ones is very unlikely. The bound still leaves room for a few, so that chance cannot fail the
    // test.
    EXPECT_GT(seen.size(), 190u);
}

TEST(SessionContext, OperationsFromManyThreadsKeepTheLimits) {
    SessionContext context("1");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop changes it while the threads
        // run; the context is shared by reference on purpose.
        threads.emplace_back([&context, t] {
            for (int i = 0; i < 300; ++i) {
                std::string id = "rec-" + std::to_string(t) + "-" + std::to_string(i);
                context.addCompletedRecording(completed(id));
                // All four threads fetch identifiers of thread 0, so they compete for the same
                // entries and change their order while others add and remove.
                context.getCompletedRecording("rec-0-" + std::to_string(i / 2));
                context.addRecentOutput(RecentOutput{id, i, "", {}});
                // Every third recording is removed by hand and the others are left to be pushed
                // out, which mixes both ways of releasing.
                if (i % 3 == 0) context.removeCompletedRecording(id);
                context.wasReleased(id);
            }
        });
    }
    // All threads must have ended before the checks, and a std::thread destroyed while still
    // joinable would terminate the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_LE(context.completedSessionIDs().size(), 3u);
    // The threads add 1200 outputs in total and remove none, so the list must be exactly full
    // whatever the order was.
    EXPECT_EQ(context.recentOutputs().size(), 50u);
    // Nothing else touches the context now, so each listed identifier must still have its
    // recording. A mismatch would mean that the order and the records had drifted apart.
    for (const std::string& id : context.completedSessionIDs())
        EXPECT_TRUE(context.getCompletedRecording(id));
}

} // namespace
} // namespace movlark
