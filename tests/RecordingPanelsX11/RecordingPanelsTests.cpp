/*
 * Drives the real recording panels on an X11 display: the control bar, the symbols on its buttons,
 * and the encoding progress panel with its cancel question. Tests find widgets by object name,
 * click them, and run the Qt event loop until the window reaches the expected state. Control bar
 * callbacks append to a list of names, and the encoding panel is steered by setting observables,
 * with a counter for cancels. News from those observables is handled only when events run, so
 * where a test processes events decides the order of what it sees.
 */
#include "Shell/ui/QtMainExecutor.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Platform/X11Connection.hpp"
#include "Recording/ControlPanelModel.hpp"
#include "Recording/ScreenCoordinates.hpp"
#include "Recording/ui/EncodingProgressPanel.hpp"
#include "Recording/ui/PanelWindow.hpp"
#include "Recording/ui/QtControlPanel.hpp"
#include "Recording/ui/SymbolPainter.hpp"
#include "Shell/ui/ToolkitConnection.hpp"
#include "support/ActiveWindow.hpp"
#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestEnvironment.hpp"
#include "support/qt/QtEvents.hpp"
#include "support/qt/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// With MOVLARK_PANEL_SCREENSHOTS set to a folder, keeps a picture of the display there (for a
// person to look at; nothing is checked).
void screenshot(const std::string& name) {
    const char* folder = std::getenv("MOVLARK_PANEL_SCREENSHOTS");
    if (!folder) return;
    // Gives pending repaints time to reach the display before it is grabbed.
    processEventsFor(300);
    const std::string display = std::getenv("DISPLAY");
    // The grab runs on another thread so that the loop below can keep the windows painting. The
    // lambda holds references to locals, so the function must not return before the result is
    // ready.
    auto done = std::async(std::launch::async, [&] {
        return runProgram({requireProgram("ffmpeg", "ffmpeg").string(), "-loglevel", "error", "-y", "-f",
                           "x11grab", "-i", display, "-frames:v", "1",
                           (std::filesystem::path(folder) / (name + ".png")).string()});
    });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Uses the bounds Qt reports for the primary screen, so that panel placement is worked out against
// the display the test really runs on.
RecordingScreen mainScreen() {
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    return ScreenCoordinates::screenForDisplay(
        1, Rect{double(g.x()), double(g.y()), double(g.width()), double(g.height())}, double(g.height()),
        "main");
}

class ControlPanelWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answered here rather than by the desktop's settings: reading those opens a session bus
        // connection that ends the process when the bus goes away with the display.
        environment_.set("MOVLARK_INCREASE_CONTRAST", "0").set("MOVLARK_REDUCE_MOTION", "0");
        qtApplication();
        // Stored preferences would carry over from one test to the next, so each starts from an
        // empty store. Reduced motion is then chosen, and the toolbar test switches to full motion
        // where it needs a window caught while resizing.
        PreferencesStore::standard().clear();
        PreferencesStore::standard().setString("reduceMotionPreference", "reduced");
    }

    // Builds a panel whose callbacks each append a name to events, shows it, and returns once it
    // is visible. The callbacks hold a pointer to the fixture, so the panel must not outlive it;
    // tests keep it in a local variable.
    std::unique_ptr<QtControlPanel> make(ControlPanel::Mode mode, Rect region, bool annotations = false) {
        ControlPanel::Settings settings;
        settings.mode = mode;
        settings.selectionRegion = region;
        settings.screen = mainScreen();
        settings.annotationsEnabled = annotations;
        auto panel = makeQtControlPanel(settings);
        ControlPanel::Callbacks callbacks;
        // Keeps only the pointer to the name, which is enough because string literals live as long
        // as the program.
        auto report = [this](const char* name) { return [this, name] { events.push_back(name); }; };
        callbacks.onStart = report("start");
        callbacks.onPauseResume = report("pauseResume");
        callbacks.onStop = report("stop");
        callbacks.onStopAndSave = report("save");
        callbacks.onShare = report("share");
        callbacks.onCancel = report("cancel");
        callbacks.onAnnotationModeToggled = [this](bool on) {
            events.push_back(on ? "annotate on" : "annotate off");
        };
        callbacks.onAnnotationToolSelected = [this](AnnotationTool t) {
            events.push_back(std::string(rawValue(t)));
        };
        callbacks.onAnnotationColorSelected = [this](AnnotationColor c) {
            events.push_back(std::string(rawValue(c)));
        };
        panel->setCallbacks(callbacks);
        panel->orderFront();
        // An ASSERT needs a function that returns nothing, so a panel that fails to appear is
        // recorded here and the test goes on.
        EXPECT_TRUE(processEventsUntil([&] { return panel->window()->isVisible(); }));
        processEventsFor(100);
        return panel;
    }

    ScopedEnvironment environment_;
    // Names of the callbacks in the order they ran. Tests compare the whole list, so a missing,
    // repeated or extra call fails as well.
    std::vector<std::string> events;
};

TEST_F(ControlPanelWindowTest, ReadyBarSitsUnderTheRegionAndItsButtonsReport) {
    auto panel = make(ControlPanel::Mode::ready, {400, 200, 400, 300});
    QWidget* window = panel->window();
    EXPECT_EQ(window->objectName(), "controlPanel");
    // Centred under the region, 12 below its bottom edge (top-left root pixels).
    EXPECT_EQ(window->geometry(), QRect(513, 512, 174, 44));
    // With this flag the window manager neither frames nor places the window, so the geometry
    // checked here is the one the panel chose for itself.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint));
    click(window, "controlPanel.accessibility.startRecording");
    click(window, "controlPanel.accessibility.cancelSelection");
    EXPECT_EQ(events, (std::vector<std::string>{"start", "cancel"}));
    screenshot("control-panel-ready");

    panel->transitionToRecordingMode();
    processEventsFor(100);
    // The same window widens about the same centre: 600 - 442 / 2 = 379. The Annotate button is
    // absent because make leaves annotations off unless asked; with them on the bar is 486 wide.
    EXPECT_EQ(window->geometry(), QRect(379, 512, 442, 44));
    EXPECT_EQ(window->findChild<QWidget*>("controlPanel.accessibility.annotate"), nullptr);
    EXPECT_FALSE(window->isActiveWindow()) << "the panel took the focus";
}

TEST_F(ControlPanelWindowTest, RecordingBarButtonsReportAndPauseShowsResume) {
    auto panel = make(ControlPanel::Mode::recording, {300, 100, 600, 400}, true);
    QWidget* window = panel->window();
    EXPECT_EQ(window->size(), QSize(486, 44));
    panel->startTimer();
    processEventsFor(50);
    auto* timer = window->findChild<QLabel*>("controlPanel.accessibility.timer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->text(), "00:00");
    // The callbacks only note their names, so a click on stop or cancel leaves the bar as it was
    // and the next button can still be clicked.
    for (const char* name :
         {"controlPanel.accessibility.pauseRecording", "controlPanel.accessibility.stopRecording",
          "controlPanel.accessibility.saveToFile", "controlPanel.accessibility.shareRecording",
          "controlPanel.accessibility.cancelRecording"})
        click(window, name);
    EXPECT_EQ(events, (std::vector<std::string>{"pauseResume", "stop", "save", "share", "cancel"}));
    screenshot("control-panel-recording");
    panel->updatePauseButton(true);
    processEventsFor(50);
    // The button's object name changes with its state, so code that looks it up must ask for
    // resumeRecording while paused.
    EXPECT_NE(window->findChild<QWidget*>("controlPanel.accessibility.resumeRecording"), nullptr);
    screenshot("control-panel-paused");
}

TEST_F(ControlPanelWindowTest, CountdownHidesTheButtonsUntilSkipped) {
    auto panel = make(ControlPanel::Mode::recording, {300, 100, 600, 400});
    QWidget* window = panel->window();
    int completions = 0;
    panel->startCountdown(3, [&] { ++completions; });
    processEventsFor(50);
    auto* timer = window->findChild<QLabel*>("controlPanel.accessibility.timer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->text(), "3");
    // The buttons are hidden and not removed: findChild still finds this one during the countdown.
    EXPECT_FALSE(window->findChild<QWidget*>("controlPanel.accessibility.stopRecording")->isVisible());
    screenshot("control-panel-countdown");
    EXPECT_TRUE(processEventsUntil([&] { return timer->text() == "2"; }, 2500));
    // Skipping at 2 must run the completion once and bring the buttons back. The long wait further
    // down outlasts the seconds that were left, so a countdown still ticking would be caught
    // completing a second time.
    panel->finishCountdown();
    processEventsFor(50);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(window->findChild<QWidget*>("controlPanel.accessibility.stopRecording")->isVisible());
    processEventsFor(2500);
    EXPECT_EQ(completions, 1);
}

TEST_F(ControlPanelWindowTest, ARegionAsTallAsTheScreenKeepsThePanelOnIt) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The region ends at the bottom of the screen, so the usual place 12 below it would be out of
    // sight. The panel has to move up instead, keep its size and still take clicks.
    auto panel = make(ControlPanel::Mode::ready, {0, 0, double(screen.width()), double(screen.height())});
    QWidget* window = panel->window();
    EXPECT_TRUE(screen.contains(window->geometry())) << "panel at " << window->x() << "," << window->y();
    EXPECT_EQ(window->size(), QSize(174, 44));
    click(window, "controlPanel.accessibility.startRecording");
    EXPECT_EQ(events, std::vector<std::string>{"start"});
    screenshot("control-panel-tall-region");
}

TEST_F(ControlPanelWindowTest, AnnotateOpensTheToolbarAboveTheBarKeepingTheTop) {
    auto panel = make(ControlPanel::Mode::recording, {300, 100, 600, 400}, true);
    QWidget* window = panel->window();
    const QRect bar = window->geometry();
    click(window, "controlPanel.accessibility.annotate");
    // The toolbar row adds 42 to the height: the window goes from 44 to 86, and the stop button's
    // top from 6 to 6 + 42 = 48. The window's top stays put, so it grows downwards.
    EXPECT_TRUE(processEventsUntil([&] { return window->height() == 86; }));
    EXPECT_EQ(window->geometry().top(), bar.top());
    EXPECT_TRUE(panel->isAnnotationToolbarVisible());
    // This pointer is read again after the toolbar closes and after updatePauseButton, so the bar
    // has to move this button and not replace it.
    auto* stop = window->findChild<QWidget*>("controlPanel.accessibility.stopRecording");
    EXPECT_EQ(stop->geometry().top(), 48) << "the bar moves down under the toolbar row";
    click(window, "annotation.tool.rectangle");
    click(window, "annotation.color.blue");
    screenshot("control-panel-toolbar");
    click(window, "controlPanel.accessibility.annotate");
    EXPECT_TRUE(processEventsUntil([&] { return window->height() == 44; }));
    EXPECT_EQ(window->geometry(), bar);
    EXPECT_EQ(window->findChild<QWidget*>("annotation.tool.arrow"), nullptr);
    EXPECT_EQ(stop->geometry().top(), 6) << "the bar did not come back up";
    EXPECT_EQ(events, (std::vector<std::string>{"annotate on", "rectangle", "blue", "annotate off"}));

    // Closed by a stop flow, which stops the clock and changes the panel's content while the
    // window still shrinks: the bar is laid out for the height the window shrinks to.
    PreferencesStore::standard().setString("reduceMotionPreference", "full");
    click(window, "controlPanel.accessibility.annotate");
    EXPECT_TRUE(processEventsUntil([&] { return window->height() == 86; }));
    // No events run between these three calls, so the pause button is updated while the window
    // still has the open toolbar's height. Laying out for that height would leave the stop button
    // at 48, below the 44 that remain.
    panel->invalidateDisplayTimer();
    panel->hideAnnotationMode();
    panel->updatePauseButton(true);
    EXPECT_TRUE(processEventsUntil([&] { return window->height() == 44; }));
    processEventsFor(300);
    EXPECT_EQ(window->geometry(), bar);
    EXPECT_EQ(stop->geometry().top(), 6) << "the bar was left where the open toolbar put it, off the window";
}

TEST_F(ControlPanelWindowTest, StartDroppingThePanelFromItsOwnClickIsSafe) {
    std::unique_ptr<QtControlPanel> panel = make(ControlPanel::Mode::ready, {400, 200, 400, 300});
    QWidget* window = panel->window();
    ControlPanel::Callbacks callbacks;
    // These callbacks replace the ones from make and refer to the local panel pointer. Cancel
    // destroys the panel while its own click is still being handled, so the click code must not
    // touch the panel once the callback has returned.
    callbacks.onStart = [&] { panel->transitionToRecordingMode(); };
    callbacks.onCancel = [&] { panel.reset(); };
    panel->setCallbacks(callbacks);
    click(window, "controlPanel.accessibility.startRecording");
    ASSERT_TRUE(panel);
    click(panel->window(), "controlPanel.accessibility.cancelRecording");
    processEventsFor(100);
    EXPECT_FALSE(panel);
}

// A misspelt symbol name would leave its button blank without any error.
TEST(SymbolPainterTest, EveryNameThePanelsUseIsDrawnInItsBox) {
    qtApplication();
    // This name is listed by hand. The others are gathered from the button layouts and tools, so a
    // symbol added there is checked without editing the test; the resume button is added
    // separately, as it shows only while paused.
    std::vector<std::string> names{"pencil.tip.crop.circle.fill"};
    for (const auto& layout : {ControlPanelModel::readyLayout(), ControlPanelModel::recordingLayout(true),
                               std::vector{ControlPanelModel::pauseResumeButton(true)}})
        for (const auto& button : layout)
            names.push_back(button.symbol);
    for (AnnotationTool tool : allAnnotationTools)
        names.emplace_back(AnnotationToolbarModel::symbol(tool));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        EXPECT_TRUE(SymbolPainter::paint(painter, name, QRectF(10, 10, 20, 20), Qt::red));
        // Painting has to be finished before the pixels are read back.
        painter.end();
        int inside = 0, outside = 0;
        // The box covers pixels 10 to 29, and one more on each side is allowed for softened edges.
        // More than 20 painted pixels out of the 484 counted as inside rule out a symbol that is
        // blank or a mere speck.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (qAlpha(image.pixel(x, y)) > 0) ++(QRect(9, 9, 22, 22).contains(x, y) ? inside : outside);
        EXPECT_GT(inside, 20);
        EXPECT_EQ(outside, 0);
        EXPECT_FALSE(SymbolPainter::coloredSymbol(name, Qt::white).isNull());
    }
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // An unknown name is reported by the return value and an empty picture, which is what lets the
    // loop above notice a misspelling.
    EXPECT_FALSE(SymbolPainter::paint(painter, "no.such.symbol", QRectF(0, 0, 8, 8), Qt::red));
    EXPECT_TRUE(SymbolPainter::coloredSymbol("no.such.symbol", Qt::white).isNull());
}

// Where `window`'s top-level (its frame under a window manager) is in the X server's stacking
// order, counted from the bottom; -1 when it is not a child of the root window's tree.
int stackingIndex(uint32_t window) {
    X11Connection x;
    xcb_window_t topLevel = window;
    // A window manager may put the window inside a frame of its own, so this climbs from parent to
    // parent until the next one up is the root. Only children of the root can be compared in
    // stacking order. A window that has gone gives no reply and ends the climb with -1.
    for (;;) {
        auto tree = fetchReply(x.get(), xcb_query_tree_reply, xcb_query_tree(x.get(), topLevel));
        if (!tree) return -1;
        if (tree->parent == x.root()) break;
        topLevel = tree->parent;
    }
    auto tree = fetchReply(x.get(), xcb_query_tree_reply, xcb_query_tree(x.get(), x.root()));
    if (!tree) return -1;
    // The X server lists children from bottom to top, so a larger index means nearer the viewer.
    // The array lies inside the reply, so tree must stay alive while it is read.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        if (children[i] == topLevel) return i;
    return -1;
}

class EncodingPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtApplication();
        panel = std::make_unique<EncodingProgressPanel>(
            ProgressPanelModel::Source{phase, progress, pass, saving, [this] { ++cancels; }});
        processEventsFor(50);
    }
    // The panel goes first, while the observables and the cancel counter it was given still exist.
    // Its place as the last member gives the same order if this step is not reached.
    void TearDown() override { panel.reset(); }

    // Brings the panel up through the observables, the same way it learns of a real encoding.
    // Progress is set before events run, so the label can be read as soon as this returns.
    void encode() {
        phase.set(RecordingPhase::encoding);
        progress.set(0.426);
        ASSERT_TRUE(processEventsUntil([&] { return panel->window()->isVisible(); }));
        processEventsFor(300);
    }

    // Clicks Cancel, then presses `key` in the confirmation once it has the keyboard.
    void answerConfirmation(const char* key) {
        bool answered = false;
        // The key goes to whichever window has the keyboard, so the timer waits until the question
        // is the active window. Pressed sooner, it would land elsewhere and the question would
        // stay open. The answered flag keeps later ticks from pressing again.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* box = panel->confirmation();
            if (answered || !box || !box->isActiveWindow()) return;
            answered = true;
            runProgram({requireProgram("xdotool", "xdotool").string(), "key", key});
        });
        poll.start();
        click(panel->window(), "encodingPanel.cancel");
        EXPECT_TRUE(processEventsUntil([&] { return answered && !panel->confirmation(); }));
    }

    QtMainExecutor& executor = QtMainExecutor::shared();
    Observable<RecordingPhase> phase{executor, RecordingPhase::idle};
    Observable<double> progress{executor, 0.0};
    Observable<int> pass{executor, 1};
    Observable<bool> saving{executor, false};
    int cancels = 0;
    std::unique_ptr<EncodingProgressPanel> panel;
};

TEST_F(EncodingPanelTest, CentredWhileEncodingAndNeverFocused) {
    QWidget* window = panel->window();
    EXPECT_FALSE(window->isVisible());
    encode();
    EXPECT_EQ(window->objectName(), "encodingPanel");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The centre of a QRect is a whole number, so rounding may put the two centres one pixel
    // apart.
    EXPECT_LE(std::abs(window->geometry().center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - available.center().y()), 1);
    EXPECT_EQ(window->size(), QSize(280, 82));
    EXPECT_FALSE(window->isActiveWindow());
    EXPECT_NE(QGuiApplication::focusWindow(), window->windowHandle());
    // The percentage is cut and not rounded: 0.426 shows as 42%.
    EXPECT_EQ(window->findChild<QLabel*>("encodingPanel.label")->text(), "Encoding GIF… 42%");
    screenshot("encoding-panel");
    phase.set(RecordingPhase::idle);
    EXPECT_TRUE(processEventsUntil([&] { return !window->isVisible(); }));
}

TEST_F(EncodingPanelTest, EscapeKeepsEncodingAndDiscardCancelsIt) {
    encode();
    // Escape stands for keeping the encoding: the question closes, no cancel is counted and the
    // panel stays up.
    answerConfirmation("Escape");
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(panel->window()->isVisible());

    bool discarded = false;
    QTimer poll;
    poll.setInterval(50);
    // Here the button is clicked directly, so the question need only be visible and not hold the
    // keyboard. The flag limits this to one click, and the count below must then be exactly 1.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMessageBox* box = panel->confirmation();
        if (discarded || !box || !box->isVisible()) return;
        discarded = true;
        box->findChild<QPushButton*>("encodingPanel.cancelConfirm.discard")->click();
    });
    poll.start();
    click(panel->window(), "encodingPanel.cancel");
    EXPECT_TRUE(processEventsUntil([&] { return discarded && !panel->confirmation(); }));
    EXPECT_EQ(cancels, 1);
}

TEST_F(EncodingPanelTest, TheConfirmationLeavesTheCallerFreeAndGoesWithThePanel) {
    encode();
    // Cancel must not hold the caller in a loop of its own while the encoding runs on: a panel
    // dropped meanwhile would be used after it has gone. The timer only frees a held caller; it goes
    // with the test, so it never fires into a later test's fixture.
    bool returned = false;
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [&] {
        if (!returned && panel && panel->confirmation()) panel->confirmation()->reject();
    });
    release.start(2000);
    panel->cancelClicked();
    returned = true;
    // A QPointer turns null when its box is deleted, so the checks below can tell whether the box
    // still exists without touching freed memory.
    QPointer<QMessageBox> box = panel->confirmation();
    ASSERT_TRUE(box) << "Cancel returned only once the question was answered";
    ASSERT_TRUE(processEventsUntil([&] { return box->isVisible(); }));
    panel->cancelClicked();
    EXPECT_EQ(panel->confirmation(), box.data()) << "a second Cancel asks no second question";

    phase.set(RecordingPhase::idle);
    // The panel is dropped before any events run, so it is gone by the time the idle news is
    // handled, and the open question has to go with it without counting a cancel.
    panel.reset();
    EXPECT_TRUE(processEventsUntil([&] { return !box; })) << "the question outlived its panel";
    EXPECT_EQ(cancels, 0);
}

// The question belongs to the encoding it asks about: asked again it comes forward (one
// question), and it goes unanswered when the save step begins or the encoding ends, where its
// Discard could no longer do what it says.
TEST_F(EncodingPanelTest, TheQuestionGoesWhenItCanNoLongerBeAnswered) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"the save step begins", [&] { saving.set(true); }},
        {"the encoding ends", [&] { phase.set(RecordingPhase::idle); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves saving on, which would keep the next round from asking its
        // question.
        saving.set(false);
        encode();
        panel->cancelClicked();
        QPointer<QMessageBox> box = panel->confirmation();
        ASSERT_TRUE(box);
        ASSERT_TRUE(processEventsUntil([&] { return box->isVisible(); }));
        EXPECT_EQ(box->parentWidget(), panel->window()) << "a dialog of its own, stacked over the panel";
        panel->cancelClicked();
        EXPECT_EQ(panel->confirmation(), box.data());
        c.end();
        // The box may be hidden first and deleted later, so either state counts as gone. The panel
        // itself must already report no question.
        EXPECT_TRUE(processEventsUntil([&] { return !box || !box->isVisible(); })) << "the question stayed";
        EXPECT_EQ(panel->confirmation(), nullptr);
        EXPECT_EQ(cancels, 0);
        // The ways of ending differ, but after each of them Cancel must open nothing: in the first
        // the phase is still encoding and only saving has changed.
        panel->cancelClicked();
        EXPECT_EQ(panel->confirmation(), nullptr) << "asked when it could not be answered";
        phase.set(RecordingPhase::idle);
        processEventsFor(50);
    }
}

// The shortcut can be handled before the news that encoding began has shown the panel (on a busy
// main thread the key may come first). The question it opens must still end above the panel,
// which appears and is raised after it: under it, its buttons would be covered for the whole
// encoding.
TEST_F(EncodingPanelTest, AQuestionAskedBeforeThePanelAppearsEndsAboveIt) {
    // The encode helper would not do here, because it waits for the panel to appear. Setting the
    // phase alone leaves the panel hidden, with its news still to be handled.
    phase.set(RecordingPhase::encoding);
    panel->cancelClicked();
    QPointer<QMessageBox> box = panel->confirmation();
    ASSERT_TRUE(box) << "the shortcut during encoding asked nothing";
    ASSERT_FALSE(panel->window()->isVisible())
        << "the panel was already up: the order under test did not happen";
    const auto question = static_cast<uint32_t>(box->winId());
    // The question is up, in the window manager's hands, before the main thread gets to the
    // phase's news.
    xcb_flush(toolkitConnection());
    // The flush sends Qt's buffered request to show the question, which might otherwise wait until
    // events run. The panel must not appear during this wait, or the order being tested is lost.
    ASSERT_TRUE(eventually([&] { return isViewable(question); }));
    ASSERT_TRUE(processEventsUntil([&] { return panel->window()->isVisible(); }));
    const auto panelWindow = static_cast<uint32_t>(panel->window()->winId());
    // Both windows have to be on display before their order means anything.
    ASSERT_TRUE(processEventsUntil([&] { return isViewable(panelWindow); }));
    // Let the window manager act on every map and raise asked for.
    processEventsFor(500);
    EXPECT_GT(stackingIndex(question), stackingIndex(panelWindow)) << "the panel covers the question";
    screenshot("encoding-panel-question-first");
    // Rejecting closes the question as Escape does, so no cancel is counted.
    box->reject();
    EXPECT_TRUE(processEventsUntil([&] { return !panel->confirmation(); }));
    EXPECT_EQ(cancels, 0);
}

TEST_F(EncodingPanelTest, SavingDisablesCancel) {
    encode();
    saving.set(true);
    processEventsFor(100);
    auto* cancel = panel->window()->findChild<QPushButton*>("encodingPanel.cancel");
    // The button is disabled during saving, but cancelClicked can also be called without it, as
    // the shortcut does. The direct call further down therefore checks that the panel itself
    // declines to ask once the phase is idle.
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(panel->window()->findChild<QLabel*>("encodingPanel.label")->text(), "Saving…");
    screenshot("encoding-panel-saving");
    // Outside encoding Cancel asks nothing.
    phase.set(RecordingPhase::idle);
    processEventsFor(100);
    panel->cancelClicked();
    EXPECT_EQ(panel->confirmation(), nullptr);
}

} // namespace
} // namespace movlark::test
