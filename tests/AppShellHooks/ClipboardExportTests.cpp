/*
 * Exercises copying a recording to the clipboard and saving one to disk, using real files and a
 * fake presenter that records what it is told. Copies go through a private folder, where the tests
 * check permissions, names and which older files get removed. Saves are tested at two levels:
 * transfer moves or copies between given paths, and saveGIFFromURL first picks the destination
 * from the settings or the presenter's chooser. Failure cases check that the source and any file
 * already at the destination survive.
 */
#include "Clipboard/ClipboardExport.hpp"
#include "Platform/TempFolder.hpp"
#include "Settings/SettingsManager.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using namespace std::chrono;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch, not as an exception.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content if the file exists; the temporary stream is closed on return, so the
// bytes can be read at once.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Directory iteration has no guaranteed order, so the names are sorted to allow comparison with a
// fixed list.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Stands in for the user interface. The clipboard fields hold only the latest call, while
// suggestions and failures accumulate, so tests can count how often the chooser or the error
// message appeared.
class FakePresenter : public ClipboardExport::Presenter {
public:
    void setClipboard(std::string_view mimeType, const std::vector<uint8_t>& bytes,
                      const std::optional<fs::path>& file) override {
        this->mimeType = mimeType;
        this->bytes = bytes;
        this->file = file;
    }
    // Returns whatever the test put in choice; the empty default acts as a cancelled chooser. The
    // suggested name is recorded either way.
    std::optional<fs::path> chooseDestination(OutputFormat, const std::string& suggestedName) override {
        suggestions.push_back(suggestedName);
        return choice;
    }
    void showSaveFailed(const std::string& detail) override { failures.push_back(detail); }

    std::string mimeType;
    std::vector<uint8_t> bytes;
    std::optional<fs::path> file;
    std::optional<fs::path> choice;
    std::vector<std::string> suggestions;
    std::vector<std::string> failures;
};

TEST(ClipboardExport, CopyOffersTheBytesAndAPrivateCopyAndCleansOnlyItsOwn) {
    const fs::path temp = TempFolder::privateFolder();
    // Clock-shaped names that are not this process's copies: a stop flow's output in the
    // temporary folder, and a file someone left in the clipboard folder.
    const fs::path stopFlowOutput = temp / "2020-01-01_000000_000.gif";
    // Both decoys are written before the first copy, so they are present whenever copying removes
    // older files.
    writeFile(stopFlowOutput, "recording");
    const fs::path planted = ClipboardExport::clipboardFolder() / "2020-01-01_000000_000.gif";
    writeFile(planted, "planted");

    FakePresenter presenter;
    ClipboardExport::copyGIF(bytesOf("first"), OutputFormat::gif, presenter);
    ASSERT_TRUE(presenter.file);
    const fs::path first = *presenter.file;
    EXPECT_EQ(first.parent_path(), ClipboardExport::clipboardFolder());
    EXPECT_EQ(readFile(first), "first");
    EXPECT_EQ(presenter.mimeType, "image/gif");
    struct stat st {};
    ASSERT_EQ(::stat(ClipboardExport::clipboardFolder().c_str(), &st), 0);
    // Only the owner may enter the folder or read the copy; masking with 0777 strips the file type
    // bits from the mode before comparing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ::usleep(2000); // a different millisecond, so the names differ
    // The same presenter is reused, so its file now names the second copy. Making that copy must
    // also have removed the first one, while both decoys stay.
    ClipboardExport::copyGIF(bytesOf("second"), OutputFormat::apng, presenter);
    ASSERT_TRUE(presenter.file);
    EXPECT_EQ(presenter.mimeType, "image/png");
    EXPECT_EQ(presenter.bytes, bytesOf("second"));
    EXPECT_EQ(presenter.file->extension(), ".png");
    EXPECT_EQ(readFile(*presenter.file), "second");
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(readFile(planted), "planted");
    EXPECT_EQ(readFile(stopFlowOutput), "recording");
    // What remains is the planted file and the second copy.
    EXPECT_EQ(namesIn(ClipboardExport::clipboardFolder()).size(), 2u);

    // A copy that someone has since replaced with another file is no longer ours to remove.
    const fs::path second = *presenter.file;
    // Renaming over the copy keeps its path but puts a different file behind it, so cleanup that
    // went by the name alone would delete the wrong file.
    const fs::path replacement = second.parent_path() / "replacement";
    writeFile(replacement, "someone else's");
    fs::rename(replacement, second);
    ClipboardExport::cleanupTempFiles();
    EXPECT_EQ(readFile(second), "someone else's");
}

TEST(ClipboardExport, AFailedTemporaryWriteLeavesTheBytesOnTheClipboard) {
    // Capturing starts before the copy, so the message logged during the failed write is caught.
    LogCapture log;
    // The clipboard folder cannot be made: a file stands in its place.
    writeFile(TempFolder::privateFolder() / "clipboard", "not a folder");
    FakePresenter presenter;
    ClipboardExport::copyGIF(bytesOf("bytes"), OutputFormat::webp, presenter);
    EXPECT_EQ(presenter.mimeType, "image/webp");
    EXPECT_EQ(presenter.bytes, bytesOf("bytes"));
    EXPECT_FALSE(presenter.file);
    EXPECT_TRUE(log.containsSubstring("Movlark: Failed to write temp file: "));
}

// Moves and copies between the home folder's volume and a tmpfs, both ways, onto a new name and
// over an existing file.
TEST(ClipboardExport, SaveWorksAcrossFileSystemsAndReplacesOnlyWhenComplete) {
    // Without a second file system the cross-volume rows would prove nothing, so the test is
    // skipped instead of failing.
    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm on this machine";
    const fs::path home = makeTempDir("home-side");
    // The process id keeps test runs going on at the same time out of each other's folder in this
    // shared place.
    const fs::path shm = fs::path("/dev/shm") / ("movlark-save-test-" + std::to_string(::getpid()));
    fs::create_directories(shm);
    // Removes the folder in its destructor, so it also goes when an exception or a failed
    // assertion leaves the test early.
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{shm};

    // The rows cover a plain rename's limit: it cannot cross file systems, so a move between them
    // has to copy the bytes and then remove the source.
    struct Case {
        const char* name;
        fs::path from;
        fs::path to;
        ClipboardExport::SaveMode mode;
        bool existing;
    } cases[] = {
        {"home to shm, move", home / "a.gif", shm / "a-saved.gif", ClipboardExport::SaveMode::move, false},
        {"shm to home, move over a file", shm / "b.gif", home / "b-saved.gif",
         ClipboardExport::SaveMode::move, true},
        {"home to shm, copy over a file", home / "c.gif", shm / "c-saved.gif",
         ClipboardExport::SaveMode::copy, true},
        {"same folder, move", home / "d.gif", home / "d-saved.gif", ClipboardExport::SaveMode::move, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The content includes the row's name, so bytes left from another row or the old file
        // cannot pass for the right ones.
        writeFile(row.from, std::string("contents of ") + row.name);
        if (row.existing) writeFile(row.to, "old");
        ClipboardExport::transfer(row.from, row.to, row.mode);
        EXPECT_EQ(readFile(row.to), std::string("contents of ") + row.name);
        // A copy keeps the source and a move removes it, so the source's presence must equal the
        // mode being copy.
        EXPECT_EQ(fs::exists(row.from), row.mode == ClipboardExport::SaveMode::copy);
        // No partial file may remain beside the finished one, under any name containing .part.
        for (const std::string& name : namesIn(row.to.parent_path()))
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
}

// A destination volume that fills up in the middle of the copy (a file size limit stands in for
// a full disk, which holds for root too).
TEST(ClipboardExport, AFailedSaveLeavesSourceAndDestinationAsTheyWere) {
    const fs::path folder = makeTempDir("full");
    const fs::path source = folder / "source.gif";
    const fs::path destination = folder / "existing.gif";
    // At 256 KiB the source is four times the 64 KiB limit set below, so writing a full copy of it
    // has to fail partway.
    writeFile(source, std::string(256 * 1024, 'x'));
    writeFile(destination, "old file");

    FakePresenter presenter;
    presenter.choice = destination;
    std::optional<fs::path> result;
    {
        // The limit applies to the whole process, so it is kept in force just for the save and the
        // old value is put back before the checks.
        struct rlimit previous {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        struct sigaction ignore {
        }, saved{};
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write returns an error instead, as it would on a full disk.
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &saved);
        // Starting from the previous values leaves the hard limit alone; lowering that too would
        // stop an unprivileged process from raising the soft limit again.
        struct rlimit small = previous;
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Source and destination share a folder, where a bare rename would succeed despite the
        // limit. The expected failure therefore relies on a move writing the bytes out first.
        result = ClipboardExport::saveGIFFromURL(source, OutputFormat::gif, ClipboardExport::SaveMode::move,
                                                 presenter);
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::sigaction(SIGXFSZ, &saved, nullptr);
    }
    EXPECT_FALSE(result);
    ASSERT_EQ(presenter.failures.size(), 1u);
    EXPECT_EQ(readFile(destination), "old file");
    EXPECT_EQ(fs::file_size(source), 256u * 1024);
    // The exact listing also rules out a leftover partial file.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"existing.gif", "source.gif"}));

    // A folder in the way is refused before anything is written.
    presenter.choice = folder / "a-folder";
    fs::create_directory(*presenter.choice);
    EXPECT_FALSE(ClipboardExport::saveGIFFromURL(source, OutputFormat::gif, ClipboardExport::SaveMode::move,
                                                 presenter));
    // The fake was not reset, so the refusal adds a second message to the one from the full disk.
    EXPECT_EQ(presenter.failures.size(), 2u);
    EXPECT_TRUE(fs::exists(source));
}

TEST(ClipboardExport, SaveUsesTheDefaultFolderElseTheChooser) {
    const fs::path folder = makeTempDir("sources");
    const fs::path saveFolder = makeTempDir("Saved");
    FakePresenter presenter;

    // Cancelled chooser: nothing happens to the source.
    const fs::path source = folder / "2024-01-01_000000_000.gif";
    writeFile(source, "gif");
    EXPECT_FALSE(ClipboardExport::saveGIFFromURL(source, OutputFormat::gif, ClipboardExport::SaveMode::move,
                                                 presenter));
    ASSERT_EQ(presenter.suggestions.size(), 1u);
    // The suggestion is a clock name like the source's: 21 characters for the stem plus 4 for .gif
    // make 25.
    EXPECT_EQ(presenter.suggestions[0].size(), 25u);
    EXPECT_TRUE(presenter.suggestions[0].ends_with(".gif"));
    EXPECT_TRUE(fs::exists(source));

    // The chooser's place, in copy mode: the source stays for its owner.
    presenter.choice = saveFolder / "chosen.gif";
    // The chosen path itself is returned, so the caller learns where the file went.
    EXPECT_EQ(ClipboardExport::saveGIFFromURL(source, OutputFormat::gif, ClipboardExport::SaveMode::copy,
                                              presenter),
              presenter.choice);
    EXPECT_EQ(readFile(saveFolder / "chosen.gif"), "gif");
    EXPECT_TRUE(fs::exists(source));

    // A default folder: a fresh clock name there, no chooser.
    SettingsManager::setDefaultSaveLocation(saveFolder);
    std::optional<fs::path> saved = ClipboardExport::saveGIFFromURL(
        source, OutputFormat::webp, ClipboardExport::SaveMode::move, presenter);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->parent_path(), saveFolder);
    EXPECT_EQ(saved->extension(), ".webp");
    EXPECT_NE(saved->filename(), source.filename());
    // Still the two earlier requests, the cancelled one and the chosen one, which shows that the
    // chooser was not used.
    EXPECT_EQ(presenter.suggestions.size(), 2u);
    EXPECT_FALSE(fs::exists(source));

    // The default folder is gone: back to the chooser.
    const fs::path again = folder / "again.gif";
    writeFile(again, "again");
    // The setting still names the folder; only the folder on disk is gone, so the check has to
    // look at the file system.
    fs::remove_all(saveFolder);
    presenter.choice = std::nullopt;
    EXPECT_FALSE(ClipboardExport::saveGIFFromURL(again, OutputFormat::gif, ClipboardExport::SaveMode::move,
                                                 presenter));
    EXPECT_EQ(presenter.suggestions.size(), 3u);
    EXPECT_TRUE(fs::exists(again));
}

} // namespace
} // namespace movlark::test
