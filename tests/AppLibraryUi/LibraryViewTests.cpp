#include "Shell/NotificationCenter.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "AppLibrary/LibraryTestFiles.hpp"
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

#include <QScrollBar>

#include <chrono>
#include <set>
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
    view.resize(800, 600); // room for every cell
    view.show();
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

// The ids of the entries whose thumbnail is in the PNG cache: the thumbnails ever made.
std::set<std::string> thumbnailsMade(const std::vector<GIFHistoryEntry>& entries) {
    std::set<std::string> made;
    for (const GIFHistoryEntry& entry : entries)
        if (std::filesystem::exists(ThumbnailExtractor::cachedPath(entry.id))) made.insert(entry.id);
    return made;
}

bool everyCellHasItsThumbnail(const LibraryView& view) {
    for (LibraryItemView* item : view.items())
        if (!item->hasThumbnail()) return false;
    return !view.items().empty();
}

// A library of ten thousand entries (an old store may hold that many; adding stops at 50) costs
// what is in view: only the entries in view have cells and only theirs get thumbnails, in the
// grid and in the list; scrolling to the end makes the cells there and drops the others.
TEST(LibraryView, ALongLibraryHasCellsAndThumbnailsOnlyInView) {
    qtApplication();
    const auto folder = makeTempDir("long");
    const std::vector<GIFHistoryEntry> entries =
        entriesOver({writeGIF(folder / "a.gif"), writeGIF(folder / "b.gif")}, 10000);
    ASSERT_TRUE(GIFHistoryManager::saveEntries(entries));
    HomeLibraryModel model(QtMainExecutor::shared());
    ASSERT_EQ(model.entries().size(), 10000u);
    NoViewer viewer;
    WorkQueue thumbnails(1);
    LibraryView view(model, viewer, thumbnails, LibraryLayout::grid);
    model.setOnChange([&] { view.modelChanged(); });
    view.resize(720, 400);
    view.show();

    std::set<std::string> seen;
    const auto inViewOnly = [&](const char* where) {
        SCOPED_TRACE(where);
        ASSERT_TRUE(processEventsUntil([&] { return everyCellHasItsThumbnail(view); }));
        processEventsFor(200);
        EXPECT_GE(view.items().size(), 3u);
        EXPECT_LE(view.items().size(), 16u);
        for (LibraryItemView* item : view.items()) {
            EXPECT_TRUE(item->geometry().intersects(view.viewport()->rect())) << item->entry().filename;
            seen.insert(item->entry().id);
        }
        EXPECT_EQ(thumbnailsMade(entries), seen);
    };
    inViewOnly("grid at the top");
    EXPECT_EQ(view.items().front()->entry().id, entries.front().id);

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    inViewOnly("grid at the end");
    EXPECT_EQ(view.items().back()->entry().id, entries.back().id);

    view.setLibraryLayout(LibraryLayout::list);
    // In view for a moment (their thumbnails may have started before the scroll below).
    for (LibraryItemView* item : view.items()) seen.insert(item->entry().id);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    inViewOnly("list half way");
    for (LibraryItemView* item : view.items()) EXPECT_EQ(item->objectName(), "library.row");

    EXPECT_EQ(GIFHistoryManager::loadEntries().size(), 10000u);
}

} // namespace
} // namespace movlark::test
