/*
 * Tests DiskFrameWriter::sweepOrphans, which deletes frame files older than a given number of
 * seconds, returns how many it removed and logs a line if there were some. The helpers create
 * files and set their modification times, so no test has to wait for a file to age. The cases go
 * from the choice by name and age, through entries that must stay, to a file from a real writer
 * and the dev tool's sweep command in a process of its own.
 */
#include "Encoding/DiskFrameWriter.hpp"
#include "Platform/TempFolder.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr const char* kLine = "Movlark: swept %d orphaned frame-store file(s) from a prior session";

std::string sweptLine(int count) {
    std::string line = kLine;
    line.replace(line.find("%d"), 2, std::to_string(count));
    return line;
}

void setModificationTime(const fs::path& path, Clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    // utimensat takes whole seconds plus the remaining nanoseconds: 12.5 s becomes 12 and
    // 500000000. The first entry is the access time, the second the modification time.
    const timespec times[2] = {{seconds.count(), nanos.count()}, {seconds.count(), nanos.count()}};
    // AT_SYMLINK_NOFOLLOW dates a link itself, not its target. A failed ASSERT returns from this
    // helper only; the calling test runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

fs::path makeFile(const fs::path& path, Clock::time_point modified) {
    // The temporary stream closes at the end of this statement, so its write is done before the
    // time is set and cannot renew it.
    std::ofstream(path) << "frames";
    setModificationTime(path, modified);
    return path;
}

// By name and age: strictly older than the cutoff goes, the cutoff itself and newer stay, and
// names without the "movlark-frames-" prefix are never looked at.
TEST(SweepOrphans, RemovesOnlyFrameFilesOlderThanTheCutoff) {
    const fs::path folder = test::makeTempDir("sweep");
    // The sweep gets this same time. If it read the clock again, the file at the cutoff would
    // already be too old.
    const auto now = Clock::now();
    const auto cutoff = now - std::chrono::seconds(3600);
    struct Row {
        const char* name;
        Clock::time_point modified;
        bool removed;
    };
    // The last three rows are 25 hours old, so their names alone save them; "movlark-frames" lacks
    // the final dash of the prefix.
    const Row rows[] = {
        {"movlark-frames-OLD-BY-ONE-SECOND", cutoff - std::chrono::seconds(1), true},
        {"movlark-frames-OLD-BY-A-DAY", now - std::chrono::hours(25), true},
        {"movlark-frames-AT-THE-CUTOFF", cutoff, false},
        {"movlark-frames-FRESH", cutoff + std::chrono::seconds(1), false},
        {"movlark-frames", now - std::chrono::hours(25), false},
        {"movlark-trim-OLD.gif", now - std::chrono::hours(25), false},
        {"other", now - std::chrono::hours(25), false},
    };
    for (const Row& row : rows)
        makeFile(folder / row.name, row.modified);

    test::LogCapture log;
    EXPECT_EQ(DiskFrameWriter::sweepOrphans(folder, 3600, now), 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fs::exists(folder / row.name), !row.removed);
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{sweptLine(2)});
}

TEST(SweepOrphans, NothingRemovedMeansNoLogLine) {
    const fs::path folder = test::makeTempDir("sweep");
    makeFile(folder / "movlark-frames-FRESH", Clock::now());
    test::LogCapture log;
    EXPECT_EQ(DiskFrameWriter::sweepOrphans(folder, 3600), 0);
    // A missing folder, or a file given as the folder, counts as nothing to sweep and raises no
    // error.
    EXPECT_EQ(DiskFrameWriter::sweepOrphans(folder / "missing", 3600), 0);
    EXPECT_EQ(DiskFrameWriter::sweepOrphans(folder / "movlark-frames-FRESH", 3600), 0);
    EXPECT_TRUE(log.lines().empty());
}

// The sweep deletes our own plain files only: a link is neither followed nor removed, a folder is
// neither entered nor removed, and a file of another user is left alone.
TEST(SweepOrphans, LeavesLinksFoldersAndOtherUsersFilesAlone) {
    const fs::path folder = test::makeTempDir("sweep");
    const fs::path elsewhere = test::makeTempDir("elsewhere");
    // Two hours is past the limit of 3600 s, so age protects none of the entries dated with it.
    const auto old = Clock::now() - std::chrono::hours(2);

    const fs::path target = makeFile(elsewhere / "movlark-frames-TARGET", old);
    fs::create_symlink(target, folder / "movlark-frames-LINK");
    setModificationTime(folder / "movlark-frames-LINK", old);
    fs::create_directory(folder / "movlark-frames-FOLDER");
    const fs::path nested = makeFile(folder / "movlark-frames-FOLDER" / "movlark-frames-NESTED", old);
    // Creating the nested file renewed the folder's modification time, so the folder has to be
    // dated after it.
    setModificationTime(folder / "movlark-frames-FOLDER", old);
    const fs::path linkedFolder = folder / "linked";
    fs::create_directory_symlink(elsewhere, linkedFolder);
    const fs::path mine = makeFile(folder / "movlark-frames-MINE", old);
    fs::path foreign;
    // Giving a file to another user takes root; without it, foreign stays empty and its check is
    // skipped.
    if (::getuid() == 0) {
        foreign = makeFile(folder / "movlark-frames-FOREIGN", old);
        ASSERT_EQ(::lchown(foreign.c_str(), 54321, 54321), 0);
    }

    EXPECT_EQ(DiskFrameWriter::sweepOrphans(folder, 3600), 1);
    EXPECT_FALSE(fs::exists(mine));
    // is_symlink looks at the link itself, while exists would follow it to the target.
    EXPECT_TRUE(fs::is_symlink(folder / "movlark-frames-LINK"));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::exists(nested));
    if (!foreign.empty()) {
        EXPECT_TRUE(fs::exists(foreign));
    }

    // A folder given as a link is not listed through it.
    EXPECT_EQ(DiskFrameWriter::sweepOrphans(linkedFolder, 3600), 0);
    EXPECT_TRUE(fs::exists(target));
}

// The frame files a writer leaves behind are what the sweep is for.
TEST(SweepOrphans, RemovesAnAbandonedWritersFile) {
    fs::path path;
    {
        // Unlike an unfinished SpillingFrameWriter, this writer leaves its file on disk when it
        // goes out of scope.
        DiskFrameWriter writer;
        writer.append(std::vector<uint8_t>{1, 2, 3});
        path = writer.fileURL();
    }
    EXPECT_EQ(DiskFrameWriter::sweepOrphans(TempFolder::privateFolder(), 3600), 0);
    // The sweep above kept the file because it was new; now it is one second past the limit.
    setModificationTime(path, Clock::now() - std::chrono::seconds(3601));
    EXPECT_EQ(DiskFrameWriter::sweepOrphans(TempFolder::privateFolder(), 3600), 1);
    EXPECT_FALSE(fs::exists(path));
}

TEST(SweepOrphans, DevToolSweepsThePrivateFolder) {
    const fs::path folder = TempFolder::privateFolder();
    const fs::path old = makeFile(folder / "movlark-frames-00000000-0000-0000-0000-000000000001",
                                  Clock::now() - std::chrono::seconds(3700));
    const fs::path fresh =
        makeFile(folder / "movlark-frames-00000000-0000-0000-0000-000000000002", Clock::now());

    auto swept = test::runProgram({test::devTool().string(), "sweep"});
    ASSERT_EQ(swept.exitCode, 0) << swept.err;
    EXPECT_EQ(swept.out, "1\n");
    EXPECT_NE(swept.err.find(sweptLine(1)), std::string::npos) << swept.err;
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh));

    // The first run left just the fresh file, so a second one finds nothing to remove.
    auto again = test::runProgram({test::devTool().string(), "sweep"});
    EXPECT_EQ(again.out, "0\n");
}

} // namespace
} // namespace movlark
