#include "Shell/NotificationCenter.hpp"
#include "App/ui/ApplicationMenu.hpp"
#include "Editing/GIFEditor.hpp"
#include "Settings/SettingsNotification.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "Shell/ui/QtMainExecutor.hpp"
#include "App/ui/ApplicationRecordingServices.hpp"
#include "Concurrency/WorkQueue.hpp"
#include "Viewer/ui/GIFPreviewWindowController.hpp"
#include "Viewer/ui/GIFViewerManager.hpp"
#include "Viewer/ui/PreviewEditors.hpp"
#include "AppRecording/RecordingHarness.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestImages.hpp"
#include "support/app/FakeRecordingServices.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QMenuBar>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <fstream>
#include <future>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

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

// The colour at the centre of `window` as the X server shows it.
QRgb centrePixel(QWidget* window) {
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
}

// The distinct centre colours seen while the event loop runs for `milliseconds`, or until
// `enough` of them were seen: on a busy machine a grab can take longer than a frame is shown.
std::set<QRgb> centreColoursFor(QWidget* window, int milliseconds, std::size_t enough = SIZE_MAX) {
    std::set<QRgb> seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds && seen.size() < enough) {
        seen.insert(centrePixel(window));
        processEventsFor(20);
    }
    return seen;
}

// xdotool's arguments that move the pointer to a global point and then do `then`.
std::vector<std::string> moveTo(const QPoint& global, std::vector<std::string> then = {}) {
    std::vector<std::string> args{"mousemove", "--sync", std::to_string(global.x()), std::to_string(global.y())};
    args.insert(args.end(), then.begin(), then.end());
    return args;
}

TEST(ViewerWindow, PlaysInAWindowOfItsSizeAndAnswersItsKeys) {
    qtApplication();
    const fs::path dir = makeTempDir("viewer");
    WorkQueue background(2);
    GIFViewerManager manager(QtMainExecutor::shared(), background);
    manager.open(writeGIF(dir / "four.gif", 4, 320, 240));
    ASSERT_TRUE(processEventsUntil([&] { return manager.viewerCount() == 1; }, 10000));
    GIFViewerWindowController* viewer = manager.viewer(0);
    QWidget* window = viewer->window();
    EXPECT_EQ(window->objectName(), "viewerWindow");
    EXPECT_EQ(window->size(), QSize(320, 240));
    GIFPlayerView* player = viewer->playerView();
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(processEventsUntil([&] { return player->currentFrameIndex() != 0; }, 3000));
    // What reaches the screen: the four solid colours take turns, and hold once paused.
    EXPECT_GE(centreColoursFor(window, 10000, 2).size(), 2u);

    key(player, Qt::Key_Space);
    EXPECT_FALSE(player->isPlaying());
    const std::size_t held = player->currentFrameIndex();
    processEventsFor(100);
    EXPECT_EQ(centreColoursFor(window, 400).size(), 1u);
    EXPECT_EQ(player->currentFrameIndex(), held);
    key(player, Qt::Key_Right);
    EXPECT_EQ(player->currentFrameIndex(), (held + 1) % 4);
    key(player, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(player->zoomMode(), ZoomMode::actual);
    key(player, Qt::Key_Escape);
    EXPECT_TRUE(processEventsUntil([&] { return manager.viewerCount() == 0; }, 10000));
}

// The frameless viewer has no menu bar, yet the application's keys work from it; the pointer
// moving over the picture fades the window buttons in once; Tab reaches the scrub bar, whose
// arrows step frames.
TEST(ViewerWindow, KeyboardReachesTheApplicationCommandsAndTheScrubBar) {
    qtApplication();
    const fs::path dir = makeTempDir("viewerKeys");
    NotificationCenter center;
    int openRequests = 0;
    const NotificationCenter::Observation observation = center.addObserver(
        std::string(SettingsNotification::menuOpenGIF), nullptr, [&openRequests] { ++openRequests; });
    ApplicationMenu menu(center);
    WorkQueue background(2);
    GIFViewerManager manager(QtMainExecutor::shared(), background);
    manager.open(writeGIF(dir / "four.gif", 4, 320, 240));
    ASSERT_TRUE(processEventsUntil([&] { return manager.viewerCount() == 1; }, 10000));
    GIFViewerWindowController* viewer = manager.viewer(0);
    QWidget* window = viewer->window();
    GIFPlayerView* player = viewer->playerView();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == window; }, 10000));
    EXPECT_EQ(window->findChild<QMenuBar*>(), nullptr);

    xdotool({"key", "--clearmodifiers", "ctrl+o"});
    EXPECT_TRUE(processEventsUntil([&] { return openRequests == 1; }, 3000));
    // Each key is looked for until it is handled, not after a fixed pause: on a loaded machine
    // the window takes it a while after xdotool returns.
    xdotool({"key", "space"});
    ASSERT_TRUE(processEventsUntil([&] { return !player->isPlaying(); }, 5000)) << "Space did not pause";

    const QPoint centre = window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2));
    auto* buttonFade = window->findChild<QWidget*>("viewer.windowButtons")->graphicsEffect();
    ASSERT_NE(buttonFade, nullptr);
    for (int step = 0; step < 6; ++step) {
        xdotool(moveTo(centre + QPoint(step * 3, step * 2)), 0);
        EXPECT_LE(buttonFade->findChildren<QPropertyAnimation*>().size(), 1) << "step " << step;
    }
    ASSERT_TRUE(processEventsUntil([&] { return viewer->controlsOverlay()->isShown(); }, 3000));
    EXPECT_TRUE(processEventsUntil([&] { return static_cast<QGraphicsOpacityEffect*>(buttonFade)->opacity() == 1; }, 3000));
    processEventsFor(50);
    // The window's buttons where this desktop keeps a title bar's: top right, in the order
    // minimise, maximise, close.
    std::vector<QRect> placed;
    for (const char* name : {"viewer.button.minimize", "viewer.button.zoom", "viewer.button.close"}) {
        const QWidget* button = window->findChild<QWidget*>(name);
        ASSERT_NE(button, nullptr) << name;
        placed.push_back(QRect(button->mapTo(window, QPoint(0, 0)), button->size()));
    }
    EXPECT_LT(placed[0].x(), placed[1].x());
    EXPECT_LT(placed[1].x(), placed[2].x());
    EXPECT_GT(placed[2].right(), window->width() - 24);
    EXPECT_LT(placed[2].top(), 24);
    // Moving on over the picture starts nothing more.
    xdotool(moveTo(centre + QPoint(-20, 10)), 0);
    EXPECT_TRUE(buttonFade->findChildren<QPropertyAnimation*>().isEmpty());

    player->seekToFrame(1);
    GIFScrubBar* scrubBar = viewer->controlsOverlay()->scrubBar();
    xdotool({"key", "Tab"});
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == scrubBar; }, 5000))
        << "Tab did not reach the scrub bar";
    xdotool({"key", "Right"});
    EXPECT_TRUE(processEventsUntil([&] { return player->currentFrameIndex() == 2u; }, 5000));
    EXPECT_EQ(player->currentFrameIndex(), 2u);
    EXPECT_EQ(scrubBar->model().frameNumber(), 3);
    window->close();
    EXPECT_TRUE(processEventsUntil([&] { return manager.viewerCount() == 0; }, 10000));
}

TEST(ViewerWindow, FilesThatCannotBeShownEndInTheirAlert) {
    qtApplication();
    const fs::path dir = makeTempDir("alerts");
    std::ofstream(dir / "junk.gif") << "definitely not a GIF";
    WorkQueue background(2);
    GIFViewerManager manager(QtMainExecutor::shared(), background);
    struct Row {
        fs::path file;
        const char* title;
    };
    {
        // One frame over the limit; tiny frames in alternating colours, so none merge.
        std::vector<ProcessedFrame> frames;
        for (int i = 0; i < 2001; ++i)
            frames.push_back({solidBGRA(2, 2, i % 2 ? std::array<uint8_t, 4>{0, 0, 255, 255}
                                                    : std::array<uint8_t, 4>{255, 0, 0, 255}),
                              0.02, {}});
        ASSERT_TRUE(GIFEditor::write(frames, OutputFormat::gif, 0, dir / "long.gif"));
    }
    // A pipe without a writer and an endless device: refused at once, so that neither holds one
    // of the two decoding threads.
    ASSERT_EQ(::mkfifo((dir / "pipe.gif").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.gif");
    // A large file of zeros (sparse): refused from its first bytes, never read whole.
    std::ofstream(dir / "zeros.gif").close();
    ASSERT_EQ(::truncate((dir / "zeros.gif").c_str(), off_t{1000} << 20), 0);
    // Large files that start as a PNG or a GIF and go wrong right after: refused at the first
    // bad block, at a cost that does not follow their size.
    std::ofstream(dir / "signature.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
    ASSERT_EQ(::truncate((dir / "signature.png").c_str(), off_t{1000} << 20), 0);
    std::ofstream(dir / "header.gif", std::ios::binary) << std::string("GIF89a\x10\0\x10\0\0\0\0", 13);
    ASSERT_EQ(::truncate((dir / "header.gif").c_str(), off_t{1000} << 20), 0);
    // A loop of links: something in the way, not a missing file.
    fs::create_symlink("loop-b.gif", dir / "loop-a.gif");
    fs::create_symlink("loop-a.gif", dir / "loop-b.gif");
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    for (const Row& row : std::vector<Row>{{dir / "signature.png", "Cannot Open GIF"},
                                           {dir / "header.gif", "Empty GIF"},
                                           {dir / "loop-a.gif", "Cannot Open GIF"}}) {
        SCOPED_TRACE(row.file);
        manager.open(row.file);
        EXPECT_EQ(dismissNextAlert(), row.title);
        EXPECT_EQ(manager.viewerCount(), 0u);
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB";
    for (const Row& row : std::vector<Row>{{dir / "missing.gif", "File Not Found"},
                                           {dir / "long.gif", "GIF Too Large"},
                                           {dir / "junk.gif", "Cannot Open GIF"},
                                           {dir / "pipe.gif", "Cannot Open GIF"},
                                           {dir / "zero.gif", "Cannot Open GIF"},
                                           {dir / "zeros.gif", "Cannot Open GIF"},
                                           {dir / "pipe.gif", "Cannot Open GIF"}}) {
        SCOPED_TRACE(row.file);
        manager.open(row.file);
        EXPECT_EQ(dismissNextAlert(), row.title);
        EXPECT_EQ(manager.viewerCount(), 0u);
    }
    manager.open(writeGIF(dir / "good.gif", 2, 64, 48));
    EXPECT_TRUE(processEventsUntil([&] { return manager.viewerCount() == 1; }, 10000));
}

TEST(PreviewEditorWindow, ButtonRowSizeAndTrimThroughTheWindow) {
    qtApplication();
    const fs::path dir = makeTempDir("preview");
    const fs::path file = writeGIF(dir / "recording.gif", 48, 960, 540);
    FakeRecordingServices services;
    EditorSession::Ports ports;
    ports.main = &QtMainExecutor::shared();
    WorkQueue background(2);
    ports.background = [&background](std::function<void()> job) { background.post(std::move(job)); };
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
    // Through the pointer, as a person would: the in knob clicked to frame 4, the out knob
    // dragged from the end to frame 20.
    QWidget* trimWidget = window->findChild<QWidget*>("trim.accessibility.range");
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == window; }, 10000));
    const TrimBarModel& bar = session->trimBar();
    auto knobAt = [&](int64_t frame) {
        return trimWidget->mapToGlobal(QPoint(qRound(bar.track().xForFrame(frame)), trimWidget->height() / 2));
    };
    xdotool(moveTo(knobAt(4), {"click", "1"}));
    xdotool(moveTo(knobAt(47), {"mousedown", "1"}));
    xdotool(moveTo(knobAt(20), {"mouseup", "1"}));
    processEventsUntil([&] { return session->trimBar().inFrame() == 4 && session->trimBar().outFrame() == 20; }, 5000);
    EXPECT_EQ(session->trimBar().inFrame(), 4);
    EXPECT_EQ(session->trimBar().outFrame(), 20);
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

// A recording the editor cannot open (more frames than it takes) is not left in the private
// folder: it is handed over as a copy (clipboard, library, thumbnail), and the alert says why.
TEST(PreviewEditors, ARecordingTheEditorCannotOpenIsCopiedInstead) {
    qtApplication();
    const fs::path dir = makeTempDir("private");
    const fs::path file = writeGIF(dir / "long.gif", 2100, 8, 8);
    RecordingHarness recording;
    FakeRecordingServices& services = recording.services;
    services.commitInto = makeTempDir("Recordings");
    WorkQueue background(2);
    GIFViewerManager viewers(QtMainExecutor::shared(), background);
    PreviewEditors editors(services, *recording.state, viewers, background);
    editors.show(file, 2100, OutputFormat::gif);
    EXPECT_EQ(dismissNextAlert(), "GIF Too Large");
    EXPECT_EQ(editors.count(), 0u);
    EXPECT_EQ(services.count("copy:gif:" + std::to_string(fs::file_size(services.lastThumbnail))), 1);
    EXPECT_TRUE(services.called("notifyCopied:2100"));
    EXPECT_TRUE(services.called("thumbnail:kept"));
    EXPECT_EQ(services.lastThumbnail.parent_path(), *services.commitInto);
    EXPECT_FALSE(fs::exists(file)) << "the recording moved into the library";
}

// The editor's exports through the application's own services, as a person uses them: Save…
// opens the save dialog and writes the trimmed recording where the user says, and closes the
// editor; Share… opens the picker over the window, where Escape keeps the editor open and
// "Copy File" closes it with the file on the clipboard.
TEST(PreviewEditorWindow, SaveWritesTheTrimmedFileAndShareClosesOnlyOnAChoice) {
    qtApplication();
    const fs::path gifsicle = requireProgram("gifsicle", "gifsicle");
    const fs::path dir = makeTempDir("preview-export");
    ApplicationRecordingServices services;
    WorkQueue background(2);
    EditorSession::Ports ports;
    ports.main = &QtMainExecutor::shared();
    ports.background = [&background](std::function<void()> job) { background.post(std::move(job)); };
    ports.services = &services;
    auto openEditor = [&](const fs::path& file, bool& closed) {
        std::shared_ptr<EditorSession> session;
        EditorSession::open(ports, file, 12, OutputFormat::gif, [&](std::shared_ptr<EditorSession> s) { session = s; }, {});
        EXPECT_TRUE(processEventsUntil([&] { return session != nullptr; }, 90000));
        auto editor = std::make_unique<GIFPreviewWindowController>(session, [&closed] { closed = true; });
        editor->show();
        editor->window()->activateWindow();
        EXPECT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == editor->window(); }, 10000));
        return editor;
    };
    auto clickButton = [](QWidget* window, const char* name) {
        auto* button = window->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        xdotool(moveTo(button->mapToGlobal(button->rect().center()), {"click", "1"}), 0);
    };

    // Trim to frames 3 to 8, then Save… into a typed path.
    bool closed = false;
    auto editor = openEditor(writeGIF(dir / "recording.gif", 12, 160, 120), closed);
    EditorSession& session = editor->session();
    QWidget* window = editor->window();
    session.enterTrimMode();
    TrimBarModel& bar = session.trimBar();
    session.handleTrimChange(bar.mouseDown(bar.track().xForFrame(2)));
    bar.mouseUp();
    session.handleTrimChange(bar.mouseDown(bar.track().xForFrame(7)));
    bar.mouseUp();
    ASSERT_EQ(bar.inFrame(), 2);
    ASSERT_EQ(bar.outFrame(), 7);
    session.applyTrim();
    ASSERT_TRUE(processEventsUntil([&] { return session.mode() == EditorSession::Mode::normal && !session.isBusy(); }, 90000));
    ASSERT_EQ(session.frameCount(), 6);

    const fs::path saved = makeTempDir("saved") / "trimmed.gif";
    // The dialog runs its own event loop: it is answered from a timer that fires inside it.
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (answered || !dialog || dialog->objectName() != "saveDialog" || !dialog->isActiveWindow()) return;
        answered = true;
        xdotool({"key", "ctrl+a"}, 0);
        xdotool({"type", "--delay", "10", saved.string()}, 0);
        xdotool({"key", "Return"}, 0);
    });
    answer.start(100);
    clickButton(window, "preview.button.save");
    ASSERT_TRUE(processEventsUntil([&] { return closed; }, 30000)) << "the editor stayed open after Save…";
    answer.stop();
    EXPECT_TRUE(answered) << "no save dialog";
    ASSERT_TRUE(fs::exists(saved));
    const RunResult info = runProgram({gifsicle.string(), "--info", saved.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("6 images"), std::string::npos) << info.out;
    editor.reset();

    // Share…, Escape: the picker goes, the editor stays.
    closed = false;
    editor = openEditor(writeGIF(dir / "second.gif", 12, 160, 120), closed);
    window = editor->window();
    clickButton(window, "preview.button.share");
    QMenu* picker = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (picker = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 10000))
        << "no share picker";
    EXPECT_EQ(picker->objectName(), "sharePicker");
    EXPECT_LE(picker->geometry().bottom(), window->geometry().top() + 1) << "the picker opens above the window";
    xdotool({"key", "Escape"}, 0);
    ASSERT_TRUE(processEventsUntil([] { return QApplication::activePopupWidget() == nullptr; }, 10000));
    processEventsFor(300);
    EXPECT_FALSE(closed) << "a dismissed picker closed the editor";
    EXPECT_TRUE(window->isVisible());

    // Share…, Copy File: the editor closes, the library's file is on the clipboard.
    clickButton(window, "preview.button.share");
    ASSERT_TRUE(processEventsUntil([&] { return (picker = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 10000));
    QAction* copyFile = picker->findChild<QAction*>("share.copyFile");
    ASSERT_NE(copyFile, nullptr);
    xdotool(moveTo(picker->mapToGlobal(picker->actionGeometry(copyFile).center()), {"click", "1"}), 0);
    ASSERT_TRUE(processEventsUntil([&] { return closed; }, 10000)) << "choosing Copy File left the editor open";
    const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 1);
    const fs::path shared = urls.front().toLocalFile().toStdString();
    EXPECT_TRUE(fs::exists(shared)) << shared;
    EXPECT_NE(shared.parent_path(), dir) << "the shared file is the library's copy";
}

} // namespace
} // namespace movlark::test
