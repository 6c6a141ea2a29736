/*
 * These tests drive the stored library from outside: they write real GIF files to a temporary
 * folder, put entries in through the manager or through separate tool processes, and judge the
 * outcome by reading the list back. Between them they cover concurrent writers, entries that share
 * an id, and an entry whose file has vanished. The exact counts in the first and last test hold
 * only if the library starts out empty.
 */
#include "Library/GIFHistoryManager.hpp"

#include "Foundation/Uuid.hpp"
#include "Library/GIFEntryActions.hpp"
#include "Library/ThumbnailExtractor.hpp"
#include "LibraryTestFiles.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Shell/NotificationManager.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using GIFHistoryManager::loadEntries;

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A set ignores order, which concurrent adds leave open, but it also hides repeats, so the caller
// compares the entry count as well.
std::set<std::string> filenames(const std::vector<GIFHistoryEntry>& entries) {
    std::set<std::string> names;
    for (const GIFHistoryEntry& entry : entries) names.insert(entry.filename);
    return names;
}

// Several developer-tool processes add to the library while another removes an entry: every add
// is kept, and the removed entry stays removed.
TEST(LibraryWriters, AddsAndARemoveFromSeveralProcessesAtOnceAreAllKept) {
    const std::filesystem::path folder = makeTempDir("files");
    for (const char* name : {"old-0.gif", "old-1.gif", "old-2.gif"})
        ASSERT_TRUE(GIFHistoryManager::createEntry(writeLibraryGIF(folder / name, 1), true));
    // The middle one of three has index 1 whichever end the list starts from.
    const std::string removed = loadEntries()[1].id; // old-1.gif

    // 3 old entries plus 3 * 6 adds minus 1 removal leave 20, well under the 50 entries at which
    // adding stops.
    constexpr int kWriters = 3;
    constexpr int kAddsEach = 6;
    std::string script;
    for (int writer = 0; writer < kWriters; ++writer) {
        script += "( ";
        for (int add = 0; add < kAddsEach; ++add) {
            const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(add) + ".gif";
            // All GIFs exist before the script runs, so the processes compete over the library
            // alone.
            writeLibraryGIF(folder / name, 1);
            // Adds within one writer run in sequence, while the `&` after the group lets the
            // writers overlap. The tool's own output is discarded, so a failed add shows up as the
            // marker in the captured output.
            script += quoted(devTool().string()) + " library add " + quoted((folder / name).string()) +
                      " >/dev/null || echo add-failed; ";
        }
        script += ") & ";
    }
    // The short sleep aims the removal at a time when adds are under way. A bare `wait` returns 0
    // however the background jobs ended, which is why failures are looked for in the output and in
    // the final list.
    script += "( sleep 0.5; " + quoted(devTool().string()) + " library remove " + removed + " ) & wait";
    const RunResult run = runProgram({"/bin/bash", "-c", script});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find("add-failed"), std::string::npos) << run.out << run.err;

    const std::vector<GIFHistoryEntry> entries = loadEntries();
    std::set<std::string> expected = {"old-0.gif", "old-2.gif"};
    for (int writer = 0; writer < kWriters; ++writer)
        for (int add = 0; add < kAddsEach; ++add)
            expected.insert("w" + std::to_string(writer) + "-" + std::to_string(add) + ".gif");
    EXPECT_EQ(entries.size(), expected.size());
    EXPECT_EQ(filenames(entries), expected);
}

// Two stored entries that share an id (a library put together by hand) are two entries to
// everyone: the later one reads under an id of its own, the same at every read, and removing
// either removes only that one.
TEST(LibraryWriters, EntriesSharingAnIdAreRemovedOneAtATime) {
    const std::filesystem::path folder = makeTempDir("files");
    const auto a = writeLibraryGIF(folder / "a.gif", 1);
    const auto b = writeLibraryGIF(folder / "b.gif", 1);
    std::vector<GIFHistoryEntry> stored = entriesOver({a, b, a}, 3);
    stored[1].id = stored[0].id;
    stored[2].id = stored[0].id;
    // Saving the list whole is what gets the repeated ids into the store.
    ASSERT_TRUE(GIFHistoryManager::saveEntries(stored));

    const std::vector<GIFHistoryEntry> read = loadEntries();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].id, stored[0].id);
    std::set<std::string> ids;
    for (const GIFHistoryEntry& entry : read) {
        EXPECT_TRUE(isUUIDString(entry.id)) << entry.id;
        ids.insert(entry.id);
    }
    EXPECT_EQ(ids.size(), 3u);
    // Ids must be stable between reads, because a removal names an entry by an id that came from
    // an earlier read.
    EXPECT_EQ(loadEntries(), read) << "the same ids at every read";

    // The thumbnail belongs to the first entry. Removing the second, stored under the same id,
    // must leave it in place.
    writeThumbnail(read[0].id);
    GIFHistoryManager::removeEntry(read[1].id);
    std::vector<GIFHistoryEntry> left = loadEntries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], read[0]);
    EXPECT_EQ(left[1], read[2]);
    EXPECT_TRUE(std::filesystem::exists(ThumbnailExtractor::cachedPath(read[0].id)));

    GIFHistoryManager::removeEntry(read[0].id);
    left = loadEntries();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], read[2]);
    EXPECT_TRUE(std::filesystem::exists(a)) << "a file outside the cache is never deleted";
}

// Accepts each notice and keeps it in order of delivery. The test holds its own shared pointer, so
// it can inspect the list while the manager uses the same object.
class NoticeRecorder : public NotificationBackend {
public:
    bool start(std::string&) override { return true; }
    bool deliver(const NotificationContent& content, std::string&) override {
        delivered.push_back(content);
        return true;
    }
    std::vector<NotificationContent> delivered;
};

// Opening an entry whose file is gone removes it, and a notice names the file.
TEST(LibraryWriters, AnEntryFoundGoneWhenOpenedLeavesWithANotice) {
    const auto backend = std::make_shared<NoticeRecorder>();
    NotificationManager::setBackend(backend);
    const std::filesystem::path folder = makeTempDir("files");
    const auto kept = writeLibraryGIF(folder / "kept.gif", 1);
    const auto gone = writeLibraryGIF(folder / "gone.gif", 1);
    ASSERT_TRUE(GIFHistoryManager::createEntry(kept, true));
    const std::optional<std::string> goneID = GIFHistoryManager::createEntry(gone, true);
    ASSERT_TRUE(goneID);
    // Deleting the file only after its entry exists leaves the library pointing at nothing until
    // `resolve` looks it up.
    std::filesystem::remove(gone);

    EXPECT_EQ(GIFEntryActions::resolve(*goneID), std::nullopt);
    EXPECT_EQ(loadEntries().size(), 1u);
    ASSERT_EQ(backend->delivered.size(), 1u);
    EXPECT_NE(backend->delivered[0].body.find("gone.gif"), std::string::npos) << backend->delivered[0].body;

    // The remaining entry resolves to its path, and the notice count must stay at one.
    EXPECT_EQ(GIFEntryActions::resolve(loadEntries()[0].id), kept);
    EXPECT_EQ(backend->delivered.size(), 1u) << "a file that is there opens without a word";
    // Takes the recorder out again, so later tests in this process do not report to it.
    NotificationManager::setBackend(nullptr);
}

} // namespace
} // namespace movlark::test
