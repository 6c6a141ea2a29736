#include "Shell/ui/QtMainExecutor.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Library/HomeLibraryModel.hpp"
#include "Library/ui/LibraryEntryMenu.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

class RecordingViewer : public ViewerOpening {
public:
    void open(const std::filesystem::path& file) override { opened.push_back(file); }
    std::vector<std::filesystem::path> opened;
};

// Adds `name` with `bytes` to the library; returns its entry.
GIFHistoryEntry addEntry(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path file = makeTempDir(name) / name;
    writeFileBytes(file, bytes);
    EXPECT_TRUE(GIFHistoryManager::createEntry(file, true));
    return GIFHistoryManager::loadEntries().front();
}

class LibraryEntryMenuTest : public ::testing::Test {
protected:
    void SetUp() override { qtApplication(); }
};

TEST_F(LibraryEntryMenuTest, CopyPutsTheFileOnTheClipboardInItsOwnFormat) {
    struct Case {
        const char* name;
        const char* mime;
    };
    const Case cases[] = {{"a.gif", "image/gif"},
                          {"a.png", "image/png"},
                          {"a.mp4", "video/mp4"},
                          {"a.webp", "image/webp"},
                          {"a.bin", "image/gif"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = {'x', 'y', static_cast<uint8_t>(c.name[2])};
        const GIFHistoryEntry entry = addEntry(c.name, bytes);
        LibraryEntryMenu::copy(entry.id);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->hasFormat(c.mime)) << data->formats().join(",").toStdString();
        const QByteArray copied = data->data(c.mime);
        EXPECT_EQ(std::vector<uint8_t>(copied.begin(), copied.end()), bytes);
        ASSERT_EQ(data->urls().size(), 1);
        EXPECT_EQ(data->urls().front().fileName().toStdString(), c.name);
    }
}

TEST_F(LibraryEntryMenuTest, CopyOfAVanishedFileDropsTheEntryAndLeavesTheClipboard) {
    const std::filesystem::path file = makeTempDir("gone") / "gone.gif";
    writeFileBytes(file, {'G'});
    ASSERT_TRUE(GIFHistoryManager::createEntry(file, true));
    const std::string id = GIFHistoryManager::loadEntries().front().id;
    auto* before = new QMimeData;
    before->setText("kept");
    QApplication::clipboard()->setMimeData(before);
    std::filesystem::remove(file);
    LibraryEntryMenu::copy(id);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "kept");
    EXPECT_TRUE(GIFHistoryManager::loadEntries().empty());
}

TEST_F(LibraryEntryMenuTest, ItemsInOrderAndTheirActions) {
    const GIFHistoryEntry older = addEntry("older.gif", {'G'});
    const GIFHistoryEntry newer = addEntry("newer.gif", {'G'});
    HomeLibraryModel model(QtMainExecutor::shared());
    model.select(newer.id);
    RecordingViewer viewer;
    QWidget anchor;
    QMenu* menu = LibraryEntryMenu::build(older, model, viewer, &anchor);
    std::vector<std::string> items;
    for (QAction* action : menu->actions())
        items.push_back(action->isSeparator() ? "-" : action->objectName().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"home.action.open", "home.action.copy", "home.action.share",
                                               "home.action.reveal", "-", "home.action.remove"}));
    EXPECT_EQ(menu->actions()[2]->text().toStdString(), "Share...");

    menu->findChild<QAction*>("home.action.open")->trigger();
    ASSERT_EQ(viewer.opened.size(), 1u);
    EXPECT_EQ(viewer.opened.front().filename(), "older.gif");

    // Remove acts at once on the menu's own entry, selected or not.
    menu->findChild<QAction*>("home.action.remove")->trigger();
    ASSERT_EQ(model.entries().size(), 1u);
    EXPECT_EQ(model.entries().front().id, newer.id);
    EXPECT_EQ(model.selectedID(), newer.id);
    delete menu;
}

} // namespace
} // namespace movlark::test
