#include "Foundation/PartFile.hpp"
#include "Platform/PartFileNotes.hpp"
#include "Platform/TempFolder.hpp"

#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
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

// A write into a person's folder that a kill cuts off leaves a part file there; the note our
// writer left names it, and a later start removes that file and no other: not a file of the same
// shape that no note names, not what a note names once it is no part file of ours (a link, a
// part file already renamed into place), and nothing while the note is fresh (a writer may be at work).
TEST(PartFileNotes, ALaterStartRemovesOnlyThePartFilesOurNotesName) {
    test::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", (test::makeTempDir("cache")).string());
    const fs::path folder = test::makeTempDir("theirs");
    const fs::path theirs = folder / ".holiday.gif.3F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0.part";
    test::writeFileBytes(theirs, {1});
    // Older than the notes' age limit (younger than the hour after which any write into the
    // folder removes a part file by its name, as the writers have always done).
    age(theirs, std::chrono::minutes(20));

    // Cut off: the scopes stay open through the sweeps, as in a killed program.
    std::optional<PartFileNotes::Scope> cutOffNote, linkedNote, doneNote;
    const fs::path cutOff = PartFile::pathBeside(folder / "saved.gif");
    cutOffNote.emplace(cutOff);
    PartFile::settled(cutOff);
    test::writeFileBytes(cutOff, {1});
    // A note that names a link (planted where the part file was) and one naming a finished file.
    const fs::path linked = PartFile::pathBeside(folder / "linked.gif");
    linkedNote.emplace(linked);
    PartFile::settled(linked);
    fs::create_symlink(theirs, linked);
    const fs::path renamed = PartFile::pathBeside(folder / "done.gif");
    doneNote.emplace(renamed);
    PartFile::settled(renamed);
    ASSERT_EQ(notes().size(), 3u);

    // A write that ends, well or badly, takes its note with it.
    {
        const fs::path part = PartFile::pathBeside(folder / "whole.gif");
        PartFileNotes::Scope note(part);
        EXPECT_EQ(notes().size(), 4u);
        PartFile::discard(part);
    }
    EXPECT_EQ(notes().size(), 3u);

    EXPECT_EQ(PartFileNotes::sweep(TempFolder::privateFolder(), std::chrono::minutes(10)), 0)
        << "fresh notes";
    EXPECT_TRUE(fs::exists(cutOff));
    for (const fs::path& note : notes())
        age(note);
    EXPECT_EQ(PartFileNotes::sweep(TempFolder::privateFolder(), std::chrono::minutes(10)), 1);
    EXPECT_FALSE(fs::exists(cutOff));
    EXPECT_TRUE(fs::exists(theirs));
    EXPECT_TRUE(fs::is_symlink(linked));
    EXPECT_TRUE(notes().empty());
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
