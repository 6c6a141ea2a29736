/*
 * Checks how PartFile fills a part file beside a destination and how it swaps new content in for
 * an old file. The first two tests drive copyInto() and the last two replaceWith(), one of each
 * pair on success and one on failure. Every test runs a table of rows, with SCOPED_TRACE naming
 * the row that fails. The failure tests also look at the folder afterwards, since a refused call
 * must neither leave debris nor alter what was there. The umask belongs to the whole process, so
 * the tests that set it put the old one back.
 */
#include "Foundation/PartFile.hpp"

#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

// Masking with 07777 drops the file type bits and keeps the set-id and sticky bits beside the
// usual nine. If stat fails, the failure is recorded and the zeroed struct yields 0.
mode_t permissions(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(PartFileCopy, CopiesTheWholeFileWithTheAskedPermissions) {
    const fs::path folder = test::makeTempDir("partcopy");
    // More than one read buffer's worth, so the copy loops, with every byte value.
    std::vector<uint8_t> content((1u << 20) + 4099);
    // 7 is odd, so any 256 neighbouring bytes take 256 different values: 3, 10, 17 and so on,
    // modulo 256.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<uint8_t>(i * 7 + 3);
    test::writeFileBytes(folder / "source.gif", content);
    // A fixed umask makes the expected modes independent of the environment: 0666 without 022 is
    // 0644, while 0600 has no bits for it to clear.
    const mode_t oldMask = ::umask(022);

    struct Row {
        const char* name;
        mode_t mode;
        mode_t expected;
    };
    const Row rows[] = {
        {"a saved file is readable by others, less the umask", 0666, 0644},
        {"a private copy stays the owner's", 0600, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row's part file is still there when the second row runs, and copyInto()
        // refuses a part that exists, so pathBeside() has to give a fresh name.
        const fs::path part = PartFile::pathBeside(folder / "destination.gif");
        PartFile::copyInto(folder / "source.gif", part, row.mode);
        EXPECT_EQ(test::readFileBytes(part), content);
        EXPECT_EQ(permissions(part), row.expected);
    }
    ::umask(oldMask);
}

TEST(PartFileCopy, RefusesWhatItCannotCopyAndLeavesTheTargetAlone) {
    const fs::path folder = test::makeTempDir("partcopy");
    test::writeFileBytes(folder / "source.gif", {'G', 'I', 'F'});
    test::writeFileBytes(folder / "taken.part", {'o', 'l', 'd'});
    // The link dangles: its target is never created, so a copy that followed the link would show
    // up as "elsewhere".
    fs::create_symlink(folder / "elsewhere", folder / "link.part");
    // Fatal on failure, because without the pipe its row would merely repeat the missing source.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    struct Row {
        const char* name;
        fs::path from, part;
    };
    const Row rows[] = {
        {"a missing source", folder / "absent.gif", folder / "a.part"},
        {"a folder as the source", folder, folder / "b.part"},
        // A pipe would block the copy until some writer comes and goes.
        {"a pipe as the source", folder / "fifo", folder / "c.part"},
        {"a part file already there", folder / "source.gif", folder / "taken.part"},
        {"a link planted as the part file", folder / "source.gif", folder / "link.part"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THROW(PartFile::copyInto(row.from, row.part), fs::filesystem_error);
    }
    // A refused source must not leave an empty part file behind.
    EXPECT_FALSE(fs::exists(folder / "a.part"));
    EXPECT_FALSE(fs::exists(folder / "b.part"));
    EXPECT_FALSE(fs::exists(folder / "c.part"));
    EXPECT_EQ(test::readFileBytes(folder / "taken.part"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
}

TEST(PartFileReplace, WritesTheWholeFileWithItsModeAndLeavesNoPartFile) {
    const fs::path folder = test::makeTempDir("partreplace");
    test::writeFileBytes(folder / "state.json", {'o', 'l', 'd'});
    struct Row {
        const char* name;
        mode_t umask;
        // Without a value the mode is 0666 less the umask; with one, the umask must not matter.
        // Under 077 a masked 0755 would come out as 0700.
        std::optional<mode_t> exactMode;
        mode_t expected;
    };
    const Row rows[] = {
        {"a new file's mode less the umask", 022, std::nullopt, 0644},
        {"an exact mode whatever the umask", 077, 0755, 0755},
        {"a private file", 0, 0600, 0600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const mode_t oldMask = ::umask(row.umask);
        // The row's name serves as content, so each row writes a different text and a file left
        // from the row before is noticed.
        PartFile::replaceWith(folder / "state.json", std::string_view(row.name), row.exactMode);
        ::umask(oldMask);
        EXPECT_EQ(test::readFileText(folder / "state.json"), row.name);
        EXPECT_EQ(permissions(folder / "state.json"), row.expected);
        EXPECT_EQ(test::fileNames(folder), std::vector<std::string>{"state.json"});
    }
}

TEST(PartFileReplace, AFailedWriteNamesItsStepAndKeepsWhatWasThere) {
    const fs::path folder = test::makeTempDir("partreplace");
    fs::create_directory(folder / "taken");
    // A file cannot be renamed over a folder, and the file inside shows that the folder was not
    // cleared to make way.
    test::writeFileBytes(folder / "taken" / "inside", {'k', 'e', 'p', 't'});
    const std::vector<uint8_t> bytes = {1, 2, 3};
    struct Row {
        fs::path destination;
        std::string message;
    };
    const Row rows[] = {
        {folder / "missing" / "a.png", "could not create a file in " + (folder / "missing").string()},
        {folder / "taken", "could not replace " + (folder / "taken").string()},
        {folder / "", "no file name in '" + (folder / "").string() + "'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.destination.string());
        try {
            PartFile::replaceWith(row.destination, bytes);
            ADD_FAILURE() << "written";
        } catch (const std::system_error& error) {
            // rfind with position 0 matches at the start only, so this is a prefix test;
            // system_error puts the system's own text after the message.
            EXPECT_EQ(std::string(error.what()).rfind(row.message, 0), 0u) << error.what();
        }
    }
    // The failed replacements must have removed their part files too, or they would be listed
    // here.
    EXPECT_EQ(test::fileNames(folder), std::vector<std::string>{"taken"});
    EXPECT_EQ(test::readFileText(folder / "taken" / "inside"), "kept");
}

} // namespace
} // namespace movlark
