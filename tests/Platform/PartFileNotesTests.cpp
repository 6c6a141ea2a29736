#include "Foundation/PartFile.hpp"
#include "Platform/PartFileNotes.hpp"
#include "Platform/TempFolder.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

std::vector<fs::path> notes() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(TempFolder::privateFolder()))
        if (entry.path().filename().string().starts_with(PartFileNotes::kFilePrefix))
            found.push_back(entry.path());
    return found;
}

void age(const fs::path& path, std::chrono::minutes by = std::chrono::hours(2)) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

// The notes installed for this test only: later tests in the process write without them.
struct InstalledNotes {
    InstalledNotes() { PartFileNotes::install(); }
    ~InstalledNotes() { PartFile::setRecorder(nullptr); }
};

// Every part file given out in a folder that is not ours has a note while it is being written,
// and none once the write has ended, well or badly; our own folders keep no notes.
TEST(PartFileNotes, APartFileOutsideOurFoldersIsNotedWhileItIsWritten) {
    test::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", (test::makeTempDir("cache")).string());
    const fs::path folder = test::makeTempDir("theirs");
    const InstalledNotes installed;

    const fs::path part = PartFile::pathBeside(folder / "cut.gif");
    ASSERT_EQ(notes().size(), 1u);
    const fs::path own = PartFile::pathBeside(TempFolder::cacheFolder("thumbnails") / "t.png");
    EXPECT_EQ(notes().size(), 1u) << "a part file in our own cache was noted";
    PartFile::discard(own);
    PartFile::discard(part);
    EXPECT_TRUE(notes().empty()) << "a discarded part file keeps its note";

    PartFile::replaceWith(folder / "whole.gif", std::string_view("GIF89a"));
    EXPECT_TRUE(notes().empty()) << "a file moved into place keeps its note";
    EXPECT_FALSE(PartFile::whyUnwritable(folder / "probe.gif").has_value());
    EXPECT_TRUE(notes().empty()) << "the probe of a folder keeps its note";
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{folder / "whole.gif"});
}

// A write into a person's folder that a kill cuts off leaves a part file there; the note our
// writer left names it, and a later sweep removes that file and no other: not a file of the same
// shape that no note names (whatever its age), not what a note names once it is no part file of
// ours or not one at all, nothing a writer may still be at (a fresh note, a part file changed a
// moment ago), and the notes of what it removes or never finds go with them.
TEST(PartFileNotes, ASweepRemovesOnlyThePartFilesOurNotesName) {
    test::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", (test::makeTempDir("cache")).string());
    const fs::path folder = test::makeTempDir("theirs");
    const fs::path theirsRecent = folder / ".holiday.gif.3F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.part";
    const fs::path theirsOld = folder / ".beach.gif.4F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.part";
    test::writeFileBytes(theirsRecent, {1});
    age(theirsRecent, std::chrono::minutes(20));
    test::writeFileBytes(theirsOld, {1});
    age(theirsOld, std::chrono::hours(2));

    enum class Left { oldPartFile, freshPartFile, link, nothing, personsFile };
    struct Row {
        const char* what;
        Left left;
        bool fileStays;
        bool noteStays;
    };
    const Row rows[] = {
        {"cut off long ago", Left::oldPartFile, false, false},
        {"still being written", Left::freshPartFile, true, true},
        {"a link planted where the part file was", Left::link, true, false},
        {"already renamed into place", Left::nothing, false, false},
        {"a note naming a file that is no part file", Left::personsFile, true, false},
    };
    std::vector<fs::path> named;
    {
        const InstalledNotes installed;
        for (const Row& row : rows) {
            const fs::path part = PartFile::pathBeside(folder / (std::string(row.what) + ".gif"));
            named.push_back(part);
            if (row.left == Left::oldPartFile || row.left == Left::freshPartFile)
                test::writeFileBytes(part, {1});
            if (row.left == Left::oldPartFile) age(part);
            if (row.left == Left::link) fs::create_symlink(theirsOld, part);
            if (row.left == Left::personsFile) {
                // Its note, rewritten to name a file of the person's.
                const std::vector<fs::path> all = notes();
                const auto note = std::find_if(all.begin(), all.end(), [&](const fs::path& candidate) {
                    return test::readFileText(candidate) == part.string();
                });
                ASSERT_NE(note, all.end());
                named.back() = folder / "holiday.gif";
                test::writeFileBytes(named.back(), {1});
                age(named.back());
                std::ofstream(*note, std::ios::trunc) << named.back().string();
            }
        }
    }
    // The writer is killed: nothing of it runs any more.
    for (const fs::path& part : named)
        PartFile::settled(part);
    ASSERT_EQ(notes().size(), std::size(rows));

    EXPECT_EQ(PartFileNotes::sweep(TempFolder::privateFolder(), std::chrono::minutes(10)), 0)
        << "fresh notes";
    EXPECT_TRUE(fs::exists(named[0]));
    for (const fs::path& note : notes())
        age(note);
    EXPECT_EQ(PartFileNotes::sweep(TempFolder::privateFolder(), std::chrono::minutes(10)), 1);
    const std::vector<fs::path> left = notes();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        EXPECT_EQ(fs::exists(fs::symlink_status(named[i])), rows[i].fileStays);
        const bool noted = std::any_of(left.begin(), left.end(), [&](const fs::path& note) {
            return test::readFileText(note) == named[i].string();
        });
        EXPECT_EQ(noted, rows[i].noteStays);
    }
    EXPECT_EQ(left.size(), 1u);
    EXPECT_TRUE(fs::exists(theirsRecent));
    EXPECT_TRUE(fs::exists(theirsOld));
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
