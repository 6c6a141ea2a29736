/*
 * Runs the library's entry menu against the real history store, the Qt clipboard and a home model,
 * then reads each of them back to see what an action changed. Entries get in through
 * GIFHistoryManager, and the menu code finds them again by id or entry. The store is shared state:
 * the tests take its front entry as the newest, and the last one needs it to hold nothing but its
 * own two entries. The fixture obtains the Qt application first, since clipboard and widgets need
 * one.
 */
#include "Shell/ui/QtMainExecutor.hpp"
#include "Library/GIFHistoryManager.hpp"
#include "Library/HomeLibraryModel.hpp"
#include "Library/ui/LibraryEntryMenu.hpp"
#include "Viewer/ViewerOpening.hpp"
#include "Editing/GIFEditor.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "support/MinimalMedia.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestImages.hpp"
#include "Types/FrameList.hpp"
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

// Opens nothing and keeps the paths in call order, so a test can check both how often the menu
// asked and for which file.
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
    // The newest entry comes first, so the front is the one just added even when earlier cases
    // left theirs in the store.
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
        OutputFormat format;
    };
    // The last row gives GIF bytes a name whose extension tells no format: copying it must still
    // offer image/gif.
    const Case cases[] = {{"a.gif", "image/gif", OutputFormat::gif},
                          {"a.png", "image/png", OutputFormat::apng},
                          {"a.mp4", "video/mp4", OutputFormat::mp4},
                          {"a.webp", "image/webp", OutputFormat::webp},
                          {"a.bin", "image/gif", OutputFormat::gif}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A real file of the format: the library takes only what a reader opens.
        const std::filesystem::path made = makeTempDir("made") / c.name;
        const std::vector<ProcessedFrame> frames{{solidBGRA(16, 16, {0, 0, 255, 255}), 0.1, {}}};
        // The format written follows the case, not the file name, which is how a.bin comes to hold
        // a GIF.
        ASSERT_TRUE(c.format == OutputFormat::mp4 ? VideoEncoder::encode(frames, 10, {}, made)
                                                  : GIFEditor::write(FrameList(frames), c.format, 0, made));
        const std::vector<uint8_t> bytes = readFileBytes(made);
        const GIFHistoryEntry entry = addEntry(c.name, bytes);
        LibraryEntryMenu::copy(entry.id);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->hasFormat(c.mime)) << data->formats().join(",").toStdString();
        const QByteArray copied = data->data(c.mime);
        // Equal bytes show that the file itself was copied, not a picture encoded anew.
        EXPECT_EQ(std::vector<uint8_t>(copied.begin(), copied.end()), bytes);
        ASSERT_EQ(data->urls().size(), 1);
        EXPECT_EQ(data->urls().front().fileName().toStdString(), c.name);
    }
}

TEST_F(LibraryEntryMenuTest, CopyOfAVanishedFileDropsTheEntryAndLeavesTheClipboard) {
    const std::filesystem::path file = makeTempDir("gone") / "gone.gif";
    writeFileBytes(file, minimalGIFBytes());
    ASSERT_TRUE(GIFHistoryManager::createEntry(file, true));
    const std::string id = GIFHistoryManager::loadEntries().front().id;
    // The clipboard takes ownership of this object, so the test must not delete it.
    auto* before = new QMimeData;
    before->setText("kept");
    QApplication::clipboard()->setMimeData(before);
    // The file goes only now because createEntry needs one it can read, and the id was read
    // earlier because the copy drops the entry.
    std::filesystem::remove(file);
    LibraryEntryMenu::copy(id);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "kept");
    EXPECT_TRUE(GIFHistoryManager::loadEntries().empty());
}

TEST_F(LibraryEntryMenuTest, ItemsInOrderAndTheirActions) {
    const GIFHistoryEntry older = addEntry("older.gif", minimalGIFBytes());
    const GIFHistoryEntry newer = addEntry("newer.gif", minimalGIFBytes());
    HomeLibraryModel model(QtMainExecutor::shared());
    // The other entry is selected on purpose: an action that followed the selection would open or
    // remove newer.gif and fail below.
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
