#include "Editing/GIFEditor.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "App/ui/QtMainExecutor.hpp"
#include "Viewer/BackgroundQueue.hpp"
#include "Viewer/ui/GIFPreviewWindowController.hpp"
#include "Viewer/ui/GIFViewerManager.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestImages.hpp"
#include "support/app/FakeRecordingServices.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <future>

namespace movlark::test {
namespace {

namespace fs = std::filesystem;

void key(QWidget* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers);
    QApplication::sendEvent(target, &press);
    QApplication::processEvents();
}

fs::path writeGIF(const fs::path& file, int frames, int w, int h) {
    static const std::array<std::array<uint8_t, 4>, 4> colours = {
        {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {255, 255, 255, 255}}};
    std::vector<ProcessedFrame> list;
    for (int i = 0; i < frames; ++i) list.push_back({solidBGRA(w, h, colours[i % 4]), 0.1, {}});
    EXPECT_TRUE(GIFEditor::write(list, OutputFormat::gif, 0, file));
    return file;
}

// Answers the next modal alert with its button and hands back its title. The alert runs its own
// event loop, so the answer comes from a timer that fires inside it.
std::string dismissNextAlert() {
    std::string title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !title.empty()) return;
        title = box->text().toStdString();
        box->accept();
    });
    poll.start(20);
    processEventsUntil([&] { return !title.empty() && !QApplication::activeModalWidget(); }, 10000);
    return title;
}

TEST(ViewerWindow, PlaysInAWindowOfItsSizeAndAnswersItsKeys) {
    qtApplication();
    const fs::path dir = makeTempDir("viewer");
    GIFViewerManager manager(QtMainExecutor::shared());
    manager.open(writeGIF(dir / "four.gif", 4, 320, 240));
    ASSERT_TRUE(processEventsUntil([&] { return manager.viewerCount() == 1; }, 10000));
    GIFViewerWindowController* viewer = manager.viewer(0);
    QWidget* window = viewer->window();
    EXPECT_EQ(window->objectName(), "viewerWindow");
    EXPECT_EQ(window->size(), QSize(320, 240));
    GIFPlayerView* player = viewer->playerView();
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(processEventsUntil([&] { return player->currentFrameIndex() != 0; }, 3000));

    key(player, Qt::Key_Space);
    EXPECT_FALSE(player->isPlaying());
    const std::size_t held = player->currentFrameIndex();
    processEventsUntil([] { return false; }, 300);
    EXPECT_EQ(player->currentFrameIndex(), held);
    key(player, Qt::Key_Right);
    EXPECT_EQ(player->currentFrameIndex(), (held + 1) % 4);
    key(player, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(player->zoomMode(), ZoomMode::actual);
    key(player, Qt::Key_Escape);
    EXPECT_TRUE(processEventsUntil([&] { return manager.viewerCount() == 0; }, 10000));
}

TEST(ViewerWindow, FilesThatCannotBeShownEndInTheirAlert) {
    qtApplication();
    const fs::path dir = makeTempDir("alerts");
    std::ofstream(dir / "junk.gif") << "definitely not a GIF";
    GIFViewerManager manager(QtMainExecutor::shared());
    struct Row {
        fs::path file;
        const char* title;
    };
    for (const Row& row : std::vector<Row>{{dir / "missing.gif", "File Not Found"}, {dir / "junk.gif", "Cannot Open GIF"}}) {
        SCOPED_TRACE(row.title);
        manager.open(row.file);
        EXPECT_EQ(dismissNextAlert(), row.title);
        EXPECT_EQ(manager.viewerCount(), 0u);
    }
}

TEST(PreviewEditorWindow, ButtonRowSizeAndTrimThroughTheWindow) {
    qtApplication();
    const fs::path dir = makeTempDir("preview");
    const fs::path file = writeGIF(dir / "recording.gif", 48, 960, 540);
    FakeRecordingServices services;
    EditorSession::Ports ports;
    ports.main = &QtMainExecutor::shared();
    ports.background = [](std::function<void()> job) { BackgroundQueue::shared().post(std::move(job)); };
    ports.services = &services;
    std::shared_ptr<EditorSession> session;
    EditorSession::open(ports, file, 48, OutputFormat::gif, [&](std::shared_ptr<EditorSession> s) { session = s; }, {});
    ASSERT_TRUE(processEventsUntil([&] { return session != nullptr; }, 90000));
    bool closed = false;
    GIFPreviewWindowController editor(session, [&] { closed = true; });
    editor.show();
    QWidget* window = editor.window();
    EXPECT_EQ(window->objectName(), "previewWindow");
    // 600 × 337.5 of picture above the 48-point bar, in whole pixels.
    EXPECT_EQ(window->size(), QSize(600, 386));

    const char* order[] = {"preview.button.copy", "preview.button.save",   "preview.button.share",
                           "preview.button.trim", "preview.button.frames", "preview.button.crop",
                           "preview.button.append", "preview.button.discard"};
    int lastX = -1;
    for (const char* name : order) {
        SCOPED_TRACE(name);
        auto* button = window->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_GT(button->mapTo(window, QPoint(0, 0)).x(), lastX);
        lastX = button->mapTo(window, QPoint(0, 0)).x();
    }
    auto* undo = window->findChild<QToolButton*>("preview.accessibility.undo");
    ASSERT_NE(undo, nullptr);
    EXPECT_FALSE(undo->isEnabled());

    window->findChild<QPushButton*>("preview.button.trim")->click();
    ASSERT_EQ(session->mode(), EditorSession::Mode::trimming);
    EXPECT_TRUE(window->findChild<QWidget*>("trim.accessibility.range")->isVisible());
    session->handleTrimChange(session->trimBar().mouseDown(-100));
    session->trimBar().mouseUp();
    TrimBarModel& bar = session->trimBar();
    session->handleTrimChange(bar.mouseDown(bar.xForFrame(4)));
    bar.mouseUp();
    session->handleTrimChange(bar.mouseDown(bar.xForFrame(47)));
    session->handleTrimChange(*bar.mouseDragged(bar.xForFrame(20)));
    bar.mouseUp();
    EXPECT_EQ(window->findChild<QLabel*>("preview.label.trim")->text().toStdString(), "5\u201321 / 48");
    window->findChild<QWidget*>("preview.trimBar")->findChild<QPushButton*>("preview.button.apply")->click();
    ASSERT_TRUE(processEventsUntil([&] { return session->mode() == EditorSession::Mode::normal; }, 90000));
    EXPECT_EQ(session->frameCount(), 17);
    EXPECT_TRUE(undo->isEnabled());
    window->activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == window; }, 10000));
    xdotool({"key", "--clearmodifiers", "ctrl+z"}, 0);
    ASSERT_TRUE(processEventsUntil([&] { return session->frameCount() == 48; }, 90000));
    EXPECT_TRUE(window->findChild<QToolButton*>("preview.accessibility.redo")->isEnabled());
    xdotool({"key", "--clearmodifiers", "ctrl+shift+z"}, 0);
    ASSERT_TRUE(processEventsUntil([&] { return session->frameCount() == 17; }, 90000));

    window->findChild<QPushButton*>("preview.button.discard")->click();
    EXPECT_TRUE(closed);
    processEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
} // namespace movlark::test
