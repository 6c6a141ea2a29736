#include "TestDoubles/StandInRecordingServices.hpp"

#include "Library/GIFHistoryManager.hpp"
#include "Settings/SettingsManager.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/MinimalMedia.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include <fstream>
#include <regex>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// One call of the copy callback, kept whole so that a test can check the number, order, format and
// content of the copies.
struct Copied {
    std::vector<uint8_t> bytes;
    OutputFormat format;
};

// The stream is a temporary that is destroyed at the end of its statement, so the text is flushed
// and the file closed before the path is handed on. A failed open is not reported here.
std::filesystem::path writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

TEST(StandInRecordingServices, SaveMovesIntoTheDefaultFolderUnderANewNameOrKeepsTheFile) {
    ManualExecutor executor;
    StandInRecordingServices services(executor, {});
    const auto temporary = makeTempDir("tmp");
    {
        LogCapture log;
        auto file = writeFile(temporary / "a.gif", "GIF89a");
        // No default folder has been set in this test yet, so the save has no destination: it
        // returns nothing, logs the path and leaves the file alone. This check has to come before
        // setDefaultSaveLocation below.
        EXPECT_EQ(services.saveFile(file, OutputFormat::gif), std::nullopt);
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_TRUE(log.contains("Movlark: recording kept at " + file.string()));
    }
    const auto folder = makeTempDir("saved");
    SettingsManager::setDefaultSaveLocation(folder);
    auto file = writeFile(temporary / "b.webp", "RIFF");
    auto saved = services.saveFile(file, OutputFormat::webp);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->parent_path(), folder);
    // The source name "b" is not carried over. The new name is made of digit groups of 4, 2 and 2,
    // then 6, then 3, and its extension follows the format passed in.
    EXPECT_TRUE(
        std::regex_match(saved->filename().string(), std::regex(R"(\d{4}-\d\d-\d\d_\d{6}_\d{3}\.webp)")))
        << *saved;
    EXPECT_FALSE(std::filesystem::exists(file));
    std::ifstream in(*saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "RIFF");
    // Only the saved file is there: no part file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST(StandInRecordingServices, PreviewShareAndTemporaryThumbnailsCopyOrDropTheFile) {
    ManualExecutor executor;
    // Declared before the services because their callback holds a reference to it and must not
    // outlive it.
    std::vector<Copied> copied;
    StandInRecordingServices services(executor, [&](const std::vector<uint8_t>& bytes, OutputFormat format) {
        copied.push_back({bytes, format});
    });
    const auto temporary = makeTempDir("tmp");

    auto preview = writeFile(temporary / "p.png", "png");
    services.showPreview(preview, 3, OutputFormat::apng, {});
    // The executor has not been run yet, so the preview has to copy and remove its file within the
    // call itself.
    EXPECT_FALSE(std::filesystem::exists(preview));

    auto shared = writeFile(temporary / "s.mp4", "mp4!");
    int dismissed = 0;
    // The dismissal is queued on the executor instead of being called from inside showSharePicker,
    // so the count is still 0 on return and becomes 1 after runPending.
    auto anchor = services.showSharePicker(shared, std::nullopt, [&](bool) { ++dismissed; });
    EXPECT_EQ(dismissed, 0) << "the picker closes later, like a real one";
    executor.runPending();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(std::filesystem::exists(shared));

    auto kept = writeFile(temporary / "k.gif", "gif");
    // The last argument says whether the file is temporary. With no thumbnail handler set, false
    // leaves the file in place and true deletes it at once.
    services.showFloatingThumbnail(kept, OutputFormat::gif, false);
    EXPECT_TRUE(std::filesystem::exists(kept));
    services.showFloatingThumbnail(kept, OutputFormat::gif, true);
    EXPECT_FALSE(std::filesystem::exists(kept));
    // With a floating thumbnail to show it, the temporary file is its to delete.
    auto announced = writeFile(temporary / "a.webp", "webp");
    std::vector<std::tuple<std::filesystem::path, OutputFormat, bool>> shown;
    services.setFloatingThumbnail([&](const std::filesystem::path& file, OutputFormat format,
                                      bool isTemporary) { shown.emplace_back(file, format, isTemporary); });
    services.showFloatingThumbnail(announced, OutputFormat::webp, true);
    EXPECT_TRUE(std::filesystem::exists(announced));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::make_tuple(announced, OutputFormat::webp, true));

    // The preview and the share account for both copies, in call order. The three thumbnail calls
    // added none, with or without a handler.
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(copied[0].format, OutputFormat::apng);
    EXPECT_EQ(std::string(copied[0].bytes.begin(), copied[0].bytes.end()), "png");
    EXPECT_EQ(copied[1].format, OutputFormat::mp4);
    EXPECT_EQ(std::string(copied[1].bytes.begin(), copied[1].bytes.end()), "mp4!");
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

TEST(StandInRecordingServices, CapturesAndSavesGoIntoTheLibrary) {
    ManualExecutor executor;
    std::vector<std::string> copied;
    StandInRecordingServices services(executor, [&](const std::vector<uint8_t>& bytes, OutputFormat) {
        copied.emplace_back(bytes.begin(), bytes.end());
    });
    const auto temporary = makeTempDir("tmp");
    // The library takes only files a reader opens.
    const std::vector<uint8_t> gifBytes = minimalGIFBytes();
    // Built from an iterator range, so zero bytes inside the GIF do not cut the string short.
    const std::string gif(gifBytes.begin(), gifBytes.end());
    auto capture = writeFile(temporary / "movlark-a.gif", gif);
    const auto committed = services.commitEphemeralCapture(capture);
    ASSERT_TRUE(committed);
    // A commit moves the capture into the library's cache folder and keeps its file name, which is
    // why a second capture of the same name clashes further down.
    EXPECT_EQ(*committed, GIFHistoryManager::cacheDirectory() / "movlark-a.gif");
    EXPECT_FALSE(std::filesystem::exists(capture));

    auto saved = writeFile(makeTempDir("saved") / "mine.gif", gif);
    // Unlike a commit, this lists the file where it already is: its entry resolves to the path in
    // the saved folder.
    services.createLibraryEntry(saved, true);
    const auto entries = GIFHistoryManager::loadEntries();
    // The entry added last comes first, so the saved file is at index 0 and the earlier commit at
    // index 1.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(GIFHistoryManager::resolveURL(entries[0]), saved);
    EXPECT_EQ(GIFHistoryManager::resolveURL(entries[1]), committed);

    // The same name again cannot be committed: the capture stays for the caller.
    auto clash = writeFile(temporary / "movlark-a.gif", gif);
    LogCapture log;
    EXPECT_EQ(services.commitEphemeralCapture(clash), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(clash));

    // Sharing a committed capture copies it and leaves the library's file in place.
    auto anchor = services.showSharePicker(*committed, std::nullopt, {});
    // The dismissal callback is empty this time, and running the queued work has to cope with
    // that.
    executor.runPending();
    EXPECT_TRUE(std::filesystem::exists(*committed));
    // A single copy also shows that neither committing nor creating an entry goes through the copy
    // callback.
    EXPECT_EQ(copied, std::vector<std::string>{gif});
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
