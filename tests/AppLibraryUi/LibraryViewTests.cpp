#include "Shell/NotificationCenter.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Library/HomeLibraryModel.hpp"
#include "Library/ui/LibraryItemView.hpp"
#include "Library/ui/LibraryView.hpp"
#include "Settings/SettingsNotification.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

class NoViewer : public ViewerOpening {
public:
    void open(const std::filesystem::path&) override {}
};

std::filesystem::path writeGIF(const std::filesystem::path& file) {
    GIFFixture gif;
    gif.screenWidth = 32;
    gif.screenHeight = 24;
    gif.globalPalette = {{0, 0, 0}, {255, 0, 0}};
    gif.images.push_back(solidGIFImage(0, 0, 32, 24, 1));
    writeFileBytes(file, gif.bytes());
    return file;
}

// Showing the library drops the entries whose files are gone in one store change, however many
// there are, and still gives every other cell its thumbnail.
TEST(LibraryView, EntriesWhoseFilesAreGoneLeaveInOneSave) {
    qtApplication();
    const auto folder = makeTempDir("files");
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(writeGIF(folder / ("f" + std::to_string(i) + ".gif")));
        ASSERT_TRUE(GIFHistoryManager::createEntry(files.back(), true));
    }
    for (int i : {0, 2, 3})
        std::filesystem::remove(files[static_cast<std::size_t>(i)]);

    int saves = 0;
    const NotificationCenter::Observation observation = NotificationCenter::defaultCenter().addObserver(
        std::string(SettingsNotification::gifHistoryChanged), nullptr, [&] { ++saves; });
    HomeLibraryModel model(QtMainExecutor::shared());
    NoViewer viewer;
    WorkQueue background(1);
    LibraryView view(model, viewer, background, LibraryLayout::grid);
    model.setOnChange([&] { view.modelChanged(); });
    ASSERT_EQ(view.items().size(), 6u);

    EXPECT_TRUE(processEventsUntil([&] {
        if (view.items().size() != 3) return false;
        for (LibraryItemView* item : view.items())
            if (!item->hasThumbnail()) return false;
        return true;
    }));
    processEventsFor(100);
    EXPECT_EQ(saves, 1);
    std::vector<std::string> names;
    for (const GIFHistoryEntry& entry : GIFHistoryManager::loadEntries())
        names.push_back(entry.filename);
    EXPECT_EQ(names, (std::vector<std::string>{"f5.gif", "f4.gif", "f1.gif"}));
}

// An open library keeps its "… ago" texts true: a cell made seconds ago says more seconds later on.
TEST(LibraryView, AgesMoveOnWhileTheViewIsShown) {
    qtApplication();
    const auto folder = makeTempDir("ages");
    ASSERT_TRUE(GIFHistoryManager::createEntry(writeGIF(folder / "fresh.gif"), true));
    std::vector<GIFHistoryEntry> entries = GIFHistoryManager::loadEntries();
    ASSERT_EQ(entries.size(), 1u);
    entries[0].createdAt = std::chrono::system_clock::now() - std::chrono::seconds(5);
    ASSERT_TRUE(GIFHistoryManager::saveEntries(entries));

    HomeLibraryModel model(QtMainExecutor::shared());
    NoViewer viewer;
    WorkQueue background(1);
    LibraryView view(model, viewer, background, LibraryLayout::list);
    model.setOnChange([&] { view.modelChanged(); });
    view.show();
    ASSERT_EQ(view.items().size(), 1u);
    const QString first = view.items()[0]->accessibleName();
    EXPECT_TRUE(first.contains(" sec. ago")) << first.toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return view.items()[0]->accessibleName() != first; }))
        << "still " << first.toStdString();
}

} // namespace
} // namespace movlark::test
