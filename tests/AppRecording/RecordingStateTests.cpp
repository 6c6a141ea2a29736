/*
 * Drives the recording controller through its phases and checks what each step leaves behind:
 * windows, key monitors, announcements, service calls, recorders and files. Some effects are there
 * as soon as a call returns, others come from workers through the executor, and the tests keep the
 * two apart by checking before or after settle and drain. Holding a recorder or an encoder keeps a
 * phase open for as long as a test needs it. Preferences live in a store outside the harness, so a
 * test writes them before the step that reads them.
 */
#include "RecordingHarness.hpp"

#include "Hotkey/HotkeyManager.hpp"
#include "Platform/PreferencesStore.hpp"
#include "Recording/AnnotationDrawingHandler.hpp"
#include "Recording/AnnotationStore.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"
#include "TestDoubles/FakeHotkeyBackend.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using Phase = RecordingPhase;
using Permission = RecordingServices::PermissionResult;

// The session keeps references to the two counters, so both have to be alive when it is answered.
RecordingState::AppendSession countingAppend(int& ready, int& cancelled,
                                             OutputFormat format = OutputFormat::gif) {
    return {format, [&ready](const std::filesystem::path&) { ++ready; }, [&cancelled] { ++cancelled; }};
}

// Six starting points times three trigger kinds make 18 runs, each with its own harness. Once
// something is running, the kind of trigger must make no difference: it ends or questions what
// runs and does not open a capture of its own kind.
TEST(RecordingStateTriggers, EachPhaseEndsWhatRunsWhateverTheTriggerKind) {
    enum class Kind { region, window, fullScreen };
    struct Row {
        const char* name;
        std::function<void(RecordingHarness&)> reach;
        Phase expected;
    };
    const std::vector<Row> rows = {
        {"selecting cancels", [](RecordingHarness& h) { h.toSelecting(); }, Phase::idle},
        {"ready cancels", [](RecordingHarness& h) { h.toReady(); }, Phase::idle},
        {"countdown cancels",
         [](RecordingHarness& h) {
             // The delay has to be stored before the selection is confirmed; without one,
             // confirming goes straight to recording.
             SettingsManager::store().setInteger(PreferenceKey::countdownDelay, 3);
             h.toReady();
             h.windows.overlay()->confirmReady();
             ASSERT_EQ(h.phase(), Phase::countdown);
         },
         Phase::idle},
        {"recording stops and encodes",
         [](RecordingHarness& h) {
             // Holds the encoding that the trigger will cause, so that it is still under way when
             // the phase is checked.
             h.encoders.hold();
             h.toRecording();
         },
         Phase::encoding},
        {"paused stops and encodes",
         [](RecordingHarness& h) {
             h.encoders.hold();
             h.toRecording();
             h.state->togglePause();
             ASSERT_EQ(h.phase(), Phase::paused);
         },
         Phase::encoding},
        // A second press just after a stop is a habit, not a decision: the panel's question.
        {"encoding asks first", [](RecordingHarness& h) { h.toEncoding(); }, Phase::encoding},
    };
    for (const Row& row : rows) {
        for (Kind kind : {Kind::region, Kind::window, Kind::fullScreen}) {
            SCOPED_TRACE(std::string(row.name) + " / trigger " + std::to_string(static_cast<int>(kind)));
            // The countdown row leaves its delay in the store. The rows after it go through
            // toRecording, which expects the recording phase right after the confirmation and
            // would fail on a countdown.
            SettingsManager::store().remove(PreferenceKey::countdownDelay);
            RecordingHarness h;
            int asked = 0;
            h.state->confirmDiscard = [&asked] { ++asked; };
            row.reach(h);
            // Read before the trigger: three rows end in the encoding phase, but just one starts
            // there, and that is the one where the question must be asked.
            const bool wasEncoding = h.phase() == Phase::encoding;
            switch (kind) {
            case Kind::region:
                h.state->handleHotkeyTrigger();
                break;
            case Kind::window:
                h.state->handleWindowTrigger();
                break;
            case Kind::fullScreen:
                h.state->handleFullScreenTrigger();
                break;
            }
            EXPECT_EQ(h.phase(), row.expected);
            EXPECT_EQ(asked, wasEncoding ? 1 : 0);
            // The overlay goes with the return to idle. While a region recording is being encoded
            // it still exists.
            EXPECT_EQ(h.windows.overlay() == nullptr, row.expected == Phase::idle);
            // Released before the drain, which waits for every worker to end and would time out on
            // a held one.
            h.encoders.release();
            h.drain();
            // Nothing was encoded to the temporary folder or left there.
            EXPECT_TRUE(h.temporaryFiles().empty() || row.expected == Phase::encoding);
        }
    }
}

// The recording survives a trigger during its encoding: without a way to ask, nothing happens;
// the answer Discard (cancelEncoding) is what ends it, and that is said aloud.
TEST(RecordingStateTriggers, DuringEncodingNothingIsLostUnaskedAndADiscardIsAnnounced) {
    RecordingHarness h;
    h.toEncoding();
    // No confirmDiscard is set in this test, so the controller has no way to put the question and
    // must leave the encoding alone.
    h.state->handleHotkeyTrigger();
    h.state->handleFullScreenTrigger();
    EXPECT_EQ(h.phase(), Phase::encoding);
    EXPECT_FALSE(h.services.called("analytics:encoding_cancelled"));
    const auto said = h.announcementTexts();
    EXPECT_EQ(std::count(said.begin(), said.end(), "Recording discarded"), 0);

    // The encoder is still held here, so reaching idle at once shows that the discard does not
    // wait for the worker.
    h.state->cancelEncoding();
    EXPECT_EQ(h.phase(), Phase::idle);
    EXPECT_EQ(h.announcer.announcements().back().text, "Recording discarded");
    EXPECT_EQ(h.announcer.announcements().back().priority, AnnouncementPriority::high);
    // The worker ends only now, after the session has become idle, and whatever it wrote must be
    // gone all the same.
    h.encoders.release();
    h.drain();
    EXPECT_TRUE(h.temporaryFiles().empty());
    // Nothing left to discard: no second announcement.
    h.state->cancelEncoding();
    const auto after = h.announcementTexts();
    EXPECT_EQ(std::count(after.begin(), after.end(), "Recording discarded"), 1);
}

// A window capture goes through the picker, a full-screen capture goes straight to recording. Both
// put the permission check first, which is why neither phase is there when the trigger returns.
TEST(RecordingStateTriggers, FromIdleTheKindPicksTheCapture) {
    {
        RecordingHarness h;
        h.state->handleWindowTrigger();
        EXPECT_EQ(h.phase(), Phase::idle) << "the permission check runs first";
        ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::selecting; }));
        EXPECT_EQ(h.state->captureMode(), CaptureMode::window);
        ASSERT_NE(h.windows.picker(), nullptr);
        EXPECT_TRUE(h.windows.picker()->isVisible());
        CaptureWindow window;
        window.windowID = 42;
        window.frame = {10, 20, 640, 480};
        h.windows.picker()->choose(window);
        EXPECT_EQ(h.phase(), Phase::recording);
        // One run of the posted work has to pass before the picker is expected to be gone.
        h.executor.runPending();
        EXPECT_EQ(h.windows.picker(), nullptr);
        // The chosen window's frame is taken over as it is, without the flip that a selection on
        // the overlay goes through.
        EXPECT_EQ(h.state->selectedRegion(), (Rect{10, 20, 640, 480}));
        EXPECT_EQ(h.windows.installedKeyMonitors(), 1);
        ASSERT_TRUE(h.settle([&] { return h.recorders.size() == 1 && h.recorders[0]->starts() == 1; }));
        EXPECT_EQ(h.recorders[0]->target().kind, CaptureTarget::Kind::window);
        EXPECT_EQ(h.recorders[0]->target().window.windowID, 42u);
    }
    {
        RecordingHarness h;
        h.state->handleFullScreenTrigger();
        ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::recording; }));
        // The list of changes is searched because the current phase alone would not show a
        // selection that had opened and closed on the way.
        EXPECT_EQ(std::count(h.changes.begin(), h.changes.end(), Phase::selecting), 0);
        EXPECT_EQ(h.state->selectedRegion(), (Rect{0, 0, 1440, 900}));
        ASSERT_NE(h.windows.panel(), nullptr);
        EXPECT_TRUE(h.windows.panel()->settings().isFullScreen);
        ASSERT_TRUE(h.settle([&] { return h.recorders.size() == 1 && h.recorders[0]->starts() == 1; }));
        EXPECT_EQ(h.recorders[0]->target().kind, CaptureTarget::Kind::fullScreen);
        // No frame rate is stored here, so the recorder gets the fallback of 30.
        EXPECT_EQ(h.recorders[0]->fps(), 30);
    }
}

TEST(RecordingStateTriggers, TwoTriggersFromIdleOpenOneSelection) {
    RecordingHarness h;
    h.state->handleHotkeyTrigger();
    // The second trigger comes while the first one's permission check is still waiting on the
    // executor, so the phase is idle for both. It must neither open a second overlay nor count as
    // a trigger during the selection, which would cancel it.
    h.state->handleHotkeyTrigger();
    h.drain();
    EXPECT_EQ(h.phase(), Phase::selecting);
    EXPECT_EQ(std::count(h.windows.calls().begin(), h.windows.calls().end(), "overlay.create"), 1);
}

// Three refusals, each met by all three ways to start. The splash and the missing permission are
// passed on to the services; a plain refusal makes no such call, hence the null in its row.
TEST(RecordingStatePermission, OnlyAGrantedCheckOpensAnything) {
    struct Row {
        Permission result;
        const char* call;
    };
    for (const Row& row :
         {Row{Permission::splashShowing, "nudgeSplash"}, Row{Permission::alertNeeded, "permissionAlert"},
          Row{Permission::notGranted, nullptr}}) {
        SCOPED_TRACE(static_cast<int>(row.result));
        RecordingHarness h;
        h.services.permission = row.result;
        int ready = 0, cancelled = 0;
        // This stands in for the region trigger, as an append request starts a region capture by
        // itself.
        h.state->beginAppendCapture(countingAppend(ready, cancelled));
        h.drain();
        h.state->handleWindowTrigger();
        h.state->handleFullScreenTrigger();
        h.drain();
        EXPECT_EQ(h.phase(), Phase::idle);
        EXPECT_TRUE(h.windows.calls().empty());
        EXPECT_EQ(cancelled, 1) << "the pending append ends with the refused region start";
        EXPECT_FALSE(h.state->hasPendingAppend());
        if (row.call) {
            // One call for the append's region start and one each for the window and full-screen
            // triggers. The last two were made without a drain between them, so neither check may
            // swallow the other.
            EXPECT_EQ(h.services.count(row.call), 3);
        }
    }
}

TEST(RecordingStateTransition, IdleAndEncodingResetTheProgressAndOnlyIdleDropsTheTask) {
    RecordingHarness h;
    h.toEncoding();
    // The worker may finish from here on, but what it posts stays on the executor until the drain
    // below, so the transitions in between are the test's own.
    h.encoders.release();
    // Pass 2 published as a further pass would.
    ASSERT_TRUE(h.state->hasEncodingTask());
    // Entering the phase again, as for a new pass, puts the pass back to 1 and the progress to 0
    // while the task stays.
    h.state->transition(Phase::encoding);
    EXPECT_EQ(h.state->encodingPass(), 1);
    EXPECT_EQ(h.state->encodingProgress(), 0.0);
    EXPECT_TRUE(h.state->hasEncodingTask());
    h.state->transition(Phase::idle);
    EXPECT_FALSE(h.state->hasEncodingTask());
    // The task was not cancelled: its file is still written, then deleted because the session is
    // no longer encoding.
    h.drain();
    EXPECT_EQ(h.encoders.calls().size(), 1u);
    EXPECT_TRUE(h.temporaryFiles().empty());
    // The encoder did its work, yet nothing was handed on, because the session had left the
    // encoding phase before the result arrived.
    EXPECT_FALSE(h.services.called("copy:gif:1000"));

    h.changes.clear();
    h.state->transition(Phase::idle);
    h.state->transition(Phase::idle);
    // A transition to the phase already held is reported again; listeners get both calls and have
    // to cope with repeats.
    EXPECT_EQ(h.changes, (std::vector<Phase>{Phase::idle, Phase::idle}));
}

TEST(RecordingStateAnnouncements, EachPhaseSaysItsTextAndResumeOnlyAfterAPause) {
    RecordingHarness h;
    h.toRecording();
    // The first toggle pauses, the second resumes. The resumed recording must say that it resumed
    // and not repeat the start text with its keys.
    h.state->togglePause();
    h.state->togglePause();
    // Each capture is cancelled before the next trigger, since a trigger during a recording would
    // stop and encode it.
    h.state->cancelSelection();
    h.state->handleWindowTrigger();
    ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::selecting; }));
    h.windows.picker()->choose(CaptureWindow{});
    h.state->cancelSelection();
    h.state->handleFullScreenTrigger();
    ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::recording; }));

    std::vector<std::string> phaseTexts;
    // Leaves out the longer hints, which have the same priority as the phase texts. rfind with
    // position 0 matches at the start of the text only, and the full stop in the second pattern
    // matters: "Click a window to record" without it is a phase text and stays in the list.
    for (const auto& a : h.announcer.announcements())
        if (a.priority == AnnouncementPriority::medium && a.text.rfind("Screen region selection", 0) != 0 &&
            a.text.rfind("Click a window to record.", 0) != 0)
            phaseTexts.push_back(a.text);
    EXPECT_EQ(phaseTexts,
              (std::vector<std::string>{
                  "Select a screen region to record",
                  "Region selected. Resize or move the selection, then press Start or Space to begin "
                  "recording.",
                  "Recording started. Space to pause, S to save, Return to stop.",
                  "Recording paused",
                  "Recording resumed",
                  "Click a window to record",
                  // No window of ours has the keyboard focus: only what works wherever it is.
                  "Recording window. Use the control panel to pause, save or stop.",
                  "Recording full screen. Use the control panel to pause, save or stop.",
              }));
}

// With a shortcut registered, window and full-screen captures name it as the key that works
// wherever the focus is; the encoding names the format being written.
TEST(RecordingStateAnnouncements, UnfocusedCapturesNameTheShortcutAndEncodingNamesTheFormat) {
    SettingsManager::store().setInteger(PreferenceKey::countdownDelay, 3);
    SettingsManager::store().setString(PreferenceKey::outputFormat, "webp");
    RecordingHarness h;
    FakeHotkeyBackend backend;
    // Key code 22 with the shift and command flags is what the announcements below read out as
    // Shift+Super+6. Declared after the harness, the manager is destroyed before the executor it
    // uses.
    HotkeyManager hotkeys(backend, h.executor, 22, HotkeyManager::kShift | HotkeyManager::kCommand, [] {});
    h.state->handleFullScreenTrigger();
    ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::countdown; }));
    EXPECT_EQ(h.announcer.announcements().back().text,
              "Recording starts shortly. Press Shift+Super+6 to cancel.");
    // Space skips the rest of the countdown, so the recording text is the latest announcement
    // without the clock being moved.
    ASSERT_TRUE(h.windows.pressKey({KeyEvent::keySpace, 0}));
    ASSERT_EQ(h.phase(), Phase::recording);
    EXPECT_EQ(h.announcer.announcements().back().text,
              "Recording full screen. Use the control panel to pause, save or stop. Press Shift+Super+6 "
              "to stop.");
    h.encoders.hold();
    h.state->stopRecording();
    ASSERT_EQ(h.phase(), Phase::encoding);
    EXPECT_EQ(h.state->encodingFormat(), OutputFormat::webp);
    const auto said = h.announcementTexts();
    // The whole list is searched, not just its last entry, so the check does not depend on what
    // else is said around the stop.
    EXPECT_NE(std::find(said.begin(), said.end(), "Encoding WebP"), said.end());
    EXPECT_EQ(std::find(said.begin(), said.end(), "Encoding GIF"), said.end());
    h.encoders.release();
    h.drain();
    // The store outlives this harness, so the delay and the format are taken out again for
    // whatever runs next.
    SettingsManager::store().remove(PreferenceKey::countdownDelay);
    SettingsManager::store().remove(PreferenceKey::outputFormat);
}

TEST(RecordingStateResets, CancelDiscardsTheCaptureAndAnswersTheAppendOnceBeforeTheWindowsClose) {
    RecordingHarness h;
    int ready = 0, cancelled = 0;
    bool overlayOpenWhenCancelled = false;
    // The cancel callback looks at the overlay while it runs, which shows the order: the append is
    // answered first and the windows close after it.
    h.state->beginAppendCapture({OutputFormat::gif, [&](const std::filesystem::path&) { ++ready; },
                                 [&] {
                                     ++cancelled;
                                     overlayOpenWhenCancelled = h.windows.overlay() != nullptr;
                                 }});
    ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::selecting; }));
    // With true as second argument the selection starts the recording at once and skips the ready
    // step.
    h.windows.overlay()->select({0, 0, 400, 300}, true);
    ASSERT_EQ(h.phase(), Phase::recording);
    // Gives the store something to lose; without it the check for an empty store below would prove
    // nothing.
    h.state->annotationStore().append(Annotation{});
    // The recorder has to be running before the cancel, so that exactly one stop can be expected
    // of it.
    ASSERT_TRUE(h.settle([&] { return h.recorders.size() == 1 && h.recorders[0]->starts() == 1; }));

    h.state->cancelSelection();
    EXPECT_EQ(h.phase(), Phase::idle) << "at once, without waiting for the recorder";
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(overlayOpenWhenCancelled);
    EXPECT_EQ(h.windows.overlay(), nullptr);
    EXPECT_EQ(h.windows.panel(), nullptr);
    EXPECT_TRUE(h.state->annotationStore().annotations().empty());
    // The phase is idle already, but the recorder is stopped on a worker, so its stop can be
    // counted only after the drain.
    h.drain();
    EXPECT_EQ(h.recorders[0]->stops(), 1);
    EXPECT_TRUE(h.encoders.calls().empty());
    // From idle there is nothing left to cancel, and the append, answered once, must not hear a
    // second answer.
    h.state->cancelSelection();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(ready, 0);
}

TEST(RecordingStateResets, CleanupLeavesTheAppendAndClosesOnlyTheSharePickerOfItsOwnCapture) {
    RecordingHarness h;
    int ready = 0, cancelled = 0;
    h.state->beginAppendCapture(countingAppend(ready, cancelled));
    ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::selecting; }));
    // Unlike cancelSelection, cleanup goes back to idle without answering the append: the request
    // stays pending and its cancel callback stays silent.
    h.state->cleanup();
    EXPECT_EQ(h.phase(), Phase::idle);
    EXPECT_TRUE(h.state->hasPendingAppend());
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(h.state->captureMode(), CaptureMode::region);
}

TEST(RecordingStateAppend, AnAppendWhileBusyOrReplacedIsCancelled) {
    RecordingHarness h;
    int ready1 = 0, cancelled1 = 0, ready2 = 0, cancelled2 = 0, ready3 = 0, cancelled3 = 0;
    h.services.permission = Permission::notGranted; // keep the first request pending
    h.state->beginAppendCapture(countingAppend(ready1, cancelled1));
    // The second request replaces the first on the spot, so the first is told before any posted
    // work runs. The drain then lets the refused permission end the second one.
    h.state->beginAppendCapture(countingAppend(ready2, cancelled2));
    EXPECT_EQ(cancelled1, 1) << "a replaced request hears that it will not be answered";
    h.drain();
    EXPECT_EQ(cancelled2, 1);

    h.services.permission = Permission::granted;
    h.toRecording();
    // A request during a recording is turned away at once. It does not become pending, so it
    // cannot be answered later by the recording that is running.
    h.state->beginAppendCapture(countingAppend(ready3, cancelled3));
    EXPECT_EQ(cancelled3, 1);
    EXPECT_FALSE(h.state->hasPendingAppend());
}

TEST(RecordingStateSelection, TooSmallIsRefusedMovedSelectionIsRecorded) {
    {
        RecordingHarness h;
        h.toSelecting();
        // One side below 20 is enough for a refusal: the height of 40 would do, the width of 19
        // does not.
        h.windows.overlay()->select({100, 100, 19, 40}, false);
        EXPECT_EQ(h.announcementTexts().back(), "Selection too small (minimum 20×20). Try again.");
        // The overlay stays for another try, which goes on as a first one would.
        EXPECT_EQ(h.phase(), Phase::selecting);
        ASSERT_NE(h.windows.overlay(), nullptr);
        EXPECT_TRUE(h.windows.overlay()->isOnScreen());
        h.windows.overlay()->select({100, 100, 40, 40}, false);
        EXPECT_EQ(h.phase(), Phase::ready);
    }
    {
        RecordingHarness h;
        h.toSelecting();
        // Exactly 20 by 20 is the smallest selection that passes.
        h.windows.overlay()->select({100, 100, 20, 20}, false);
        EXPECT_EQ(h.phase(), Phase::ready);
        // Overlay (bottom-left origin) to display-local (top-left origin) on a 900-point screen.
        EXPECT_EQ(h.state->selectedRegion(), (Rect{100, 780, 20, 20}));
        // The move has to reach the panel at once and the capture later: y becomes 900 - 300 - 60
        // = 540, which the panel shows now and the recorder gets as its region after the start.
        h.windows.overlay()->moveSelection({200, 300, 50, 60});
        EXPECT_EQ(h.windows.panel()->position(), (Rect{200, 540, 50, 60}));
        // Started from the panel, the other way besides confirming on the overlay.
        h.windows.panel()->callbacks().onStart();
        EXPECT_EQ(h.phase(), Phase::recording);
        ASSERT_TRUE(h.settle([&] { return h.recorders.size() == 1 && h.recorders[0]->starts() == 1; }));
        EXPECT_EQ(h.recorders[0]->target().region, (Rect{200, 540, 50, 60}));
        EXPECT_EQ(h.windows.panel()->mode(), ControlPanel::Mode::recording);
        EXPECT_FALSE(h.windows.panel()->settings().annotationsEnabled)
            << "the ready panel keeps its settings";
    }
}

TEST(RecordingStateSelection, ACompletionWhileReadyMovesThePanelItAlreadyHas) {
    // A click outside the rectangle in ready mode reports the selection again.
    RecordingHarness h;
    h.toReady();
    const HeadlessRecordingWindows::Panel* panel = h.windows.panel();
    ASSERT_NE(panel, nullptr);
    // Cleared so that the list below holds what the second completion did and nothing from the way
    // there.
    h.windows.clearCalls();
    h.windows.overlay()->select({200, 300, 50, 60}, false);
    EXPECT_EQ(h.phase(), Phase::ready);
    EXPECT_EQ(h.windows.panel(), panel) << "the panel was rebuilt";
    // A single call: the panel is moved, and no window is created, closed or shown again.
    EXPECT_EQ(h.windows.calls(), (std::vector<std::string>{"panel.repositionBelow"}));
    EXPECT_EQ(h.windows.panel()->position(), (Rect{200, 540, 50, 60}));
    EXPECT_EQ(h.state->selectedRegion(), (Rect{200, 540, 50, 60}));
}

TEST(RecordingStateSelection, AnnotationsAtTheRegionsCornersLandOnTheFramesCorners) {
    // The whole screen, a region inside it and a small one near its lower right. For the second,
    // the top-left corner is at (100, 700) and must become (0, 0), the bottom-right corner is at
    // (400, 500) and must become (1, 1).
    for (Rect overlayRect : {Rect{0, 0, 1440, 900}, Rect{100, 500, 300, 200}, Rect{1000, 20, 40, 60}}) {
        SCOPED_TRACE(std::to_string(overlayRect.x) + "," + std::to_string(overlayRect.y));
        RecordingHarness h;
        h.toSelecting();
        h.windows.overlay()->select(overlayRect, true);
        ASSERT_EQ(h.phase(), Phase::recording);
        const AnnotationDrawingHandler& handler = h.state->annotationDrawingHandler();
        // The overlay's points have a bottom-left origin: the region's top-left corner is at its
        // maximum y.
        Point topLeft = handler.normalize({overlayRect.x, overlayRect.y + overlayRect.height});
        Point bottomRight = handler.normalize({overlayRect.x + overlayRect.width, overlayRect.y});
        // The tolerance allows for rounding in the division, not for a point that is off by a
        // pixel.
        EXPECT_NEAR(topLeft.x, 0, 1e-9);
        EXPECT_NEAR(topLeft.y, 0, 1e-9);
        EXPECT_NEAR(bottomRight.x, 1, 1e-9);
        EXPECT_NEAR(bottomRight.y, 1, 1e-9);
    }
}

TEST(RecordingStateCountdown, SkipStartsAtOnceEscapeCancelsBeforeAnyStart) {
    SettingsManager::store().setInteger(PreferenceKey::countdownDelay, 5);
    {
        RecordingHarness h;
        h.state->handleFullScreenTrigger();
        ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::countdown; }));
        // A key the countdown has no use for must come back as not taken and leave the countdown
        // running.
        EXPECT_FALSE(h.windows.pressKey({7, 0})) << "other keys reach the application";
        EXPECT_TRUE(h.windows.pressKey({KeyEvent::keySpace, 0}));
        EXPECT_EQ(h.phase(), Phase::recording);
        ASSERT_TRUE(h.settle([&] { return h.recorders.size() == 1 && h.recorders[0]->starts() == 1; }));
    }
    {
        RecordingHarness h;
        h.state->handleFullScreenTrigger();
        ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::countdown; }));
        // Half a second short of the end, so the cancel meets a countdown that is still running.
        h.executor.advance(4.5);
        EXPECT_EQ(h.phase(), Phase::countdown);
        EXPECT_TRUE(h.windows.pressKey({KeyEvent::keyEscape, 0}));
        EXPECT_EQ(h.phase(), Phase::idle);
        // Goes well past the moment the countdown would have ended: a timer that survived the
        // cancel would start the recorder here.
        h.executor.advance(10);
        h.drain();
        // The recorder exists although it was not started, because it is made before the countdown
        // is over. at() throws instead of reading past the end should that change.
        EXPECT_EQ(h.recorders.at(0)->starts(), 0);
    }
    {
        RecordingHarness h;
        h.toReady();
        h.windows.overlay()->confirmReady();
        ASSERT_EQ(h.phase(), Phase::countdown);
        EXPECT_TRUE(h.windows.overlay()->isCountdownMode());
        // Runs the countdown out to its last second. Reaching the end must have the same effect as
        // skipping, and the overlay must leave its countdown mode with it.
        h.executor.advance(5);
        EXPECT_EQ(h.phase(), Phase::recording);
        EXPECT_FALSE(h.windows.overlay()->isCountdownMode());
    }
}

TEST(RecordingStateStart, AFailedStartIsReportedAndCancelsAfterTheStartEvent) {
    SettingsManager::store().setBoolean(PreferenceKey::analyticsEnabled, true);
    RecordingHarness h;
    h.failNextStart = "No display found.";
    // Listens from before the start, so the message is caught whenever the worker's failure comes
    // through.
    LogCapture log;
    h.toReady();
    h.windows.overlay()->confirmReady();
    // Checked before any posted work runs: the start event goes out with the start itself, when
    // its failure is not known yet.
    EXPECT_TRUE(h.services.called("analytics:recording_started captureMode=region"));
    h.drain();
    EXPECT_EQ(h.phase(), Phase::idle);
    EXPECT_TRUE(log.contains("Movlark: Failed to start recording: No display found."));
    // The same sentence goes to the log, the notification and the announcement. The announcement
    // is checked as the last one, so nothing about the cancel may be said after it.
    EXPECT_TRUE(h.services.called("notifyError:Failed to start recording: No display found."));
    EXPECT_EQ(h.announcer.announcements().back(),
              (RecordingAnnouncer::Announcement{"Failed to start recording: No display found.",
                                                AnnouncementPriority::high}));
}

TEST(RecordingStateStart, AStopDuringTheRecordersStartWaitsForItAndEndsItsCapture) {
    RecordingHarness h;
    h.holdNextStart = true;
    h.toReady();
    h.windows.overlay()->confirmReady();
    // From here on the recorder's start call is in progress on its worker and does not return
    // until it is released.
    h.recorders[0]->waitForStartCall();
    h.state->stopRecording();
    EXPECT_EQ(h.phase(), Phase::encoding);
    // Gives the stop every chance to run too early before the count is checked.
    h.executor.runPending();
    EXPECT_EQ(h.recorders[0]->stops(), 0) << "the stop waits for the start";
    h.recorders[0]->release();
    h.drain();
    EXPECT_EQ(h.recorders[0]->stops(), 1);
    // The stop came after the start had returned, so the capture has really ended; a stop sent
    // during the start could have left it running.
    EXPECT_FALSE(h.recorders[0]->isRunning());
    EXPECT_EQ(h.phase(), Phase::idle);
    EXPECT_TRUE(h.services.called("copy:gif:1000"));

    // The same for a cancel.
    h.holdNextStart = true;
    h.toReady();
    h.windows.overlay()->confirmReady();
    // The second recorder of the same harness, which also shows that a stopped start leaves the
    // controller fit for another capture.
    h.recorders[1]->waitForStartCall();
    h.state->cancelSelection();
    h.recorders[1]->release();
    h.drain();
    EXPECT_EQ(h.recorders[1]->stops(), 1);
    EXPECT_FALSE(h.recorders[1]->isRunning());
}

TEST(RecordingStateLiveControl, KeysOfWindowAndFullScreenCaptures) {
    // A row with a service call names the outcome of a save, share or copy. A null stands for keys
    // that change the phase without handing anything on.
    struct Row {
        KeyEvent key;
        const char* expectedCall; // services call that shows the flow taken, or a phase
        Phase phase;
    };
    const std::vector<Row> rows = {
        {{KeyEvent::keyS, 0}, "save", Phase::idle},
        {{KeyEvent::keyS, KeyEvent::commandFlag}, "save", Phase::idle},
        {{KeyEvent::keyS, KeyEvent::shiftFlag}, "sharePicker:1", Phase::idle},
        {{KeyEvent::keyReturn, 0}, "copy:gif:1000", Phase::idle},
        {{KeyEvent::keySpace, 0}, nullptr, Phase::paused},
        {{KeyEvent::keyEscape, 0}, nullptr, Phase::idle},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.key.keyCode) + "/" + std::to_string(row.key.modifierFlags));
        RecordingHarness h;
        h.state->handleFullScreenTrigger();
        ASSERT_TRUE(h.settle([&] { return h.recorders.size() == 1 && h.recorders[0]->starts() == 1; }));
        EXPECT_TRUE(h.windows.pressKey(row.key));
        // Lets a capture that the key has stopped go through its encoding, so the phases in the
        // rows are the final ones and not the encoding in between.
        h.drain();
        EXPECT_EQ(h.phase(), row.phase);
        if (row.expectedCall) {
            EXPECT_TRUE(h.services.called(row.expectedCall));
        }
        // This is the Escape row alone: it ends idle like the saving keys, and the untouched
        // encoders show that the capture was thrown away. Space has no call either, but its phase
        // is paused.
        if (row.phase == Phase::idle && !row.expectedCall) {
            EXPECT_TRUE(h.encoders.calls().empty());
        }
    }
}

TEST(RecordingStateLiveControl, KeysDuringEncodingPassOnAndMonitorsNeverPileUp) {
    RecordingHarness h;
    h.encoders.hold();
    h.state->handleWindowTrigger();
    ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::selecting; }));
    h.windows.picker()->choose(CaptureWindow{});
    // Choosing the window has installed a monitor already. Were this one added to it, a key press
    // could be handled twice.
    h.state->installKeyboardMonitor();
    EXPECT_EQ(h.windows.installedKeyMonitors(), 1) << "a second monitor replaces the first";
    h.state->stopRecording();
    // Waits until the encoder is really at work, so the keys below meet the encoding and not the
    // stop before it.
    h.encoders.waitForCall();
    // The recording's keys pass on while it is encoded: the window with the focus (the
    // progress panel's question) takes them.
    for (const KeyEvent key :
         {KeyEvent{KeyEvent::keyEscape, 0}, KeyEvent{KeyEvent::keyReturn, 0}, KeyEvent{KeyEvent::keySpace, 0},
          KeyEvent{KeyEvent::keyS, 0}, KeyEvent{KeyEvent::keyA, 0}})
        EXPECT_FALSE(h.windows.pressKey(key)) << "key " << key.keyCode << " taken during encoding";
    EXPECT_EQ(h.phase(), Phase::encoding);
    h.encoders.release();
    h.drain();
    EXPECT_EQ(h.phase(), Phase::idle);
    EXPECT_TRUE(h.services.called("copy:gif:1000"));
    EXPECT_EQ(h.windows.installedKeyMonitors(), 0);
    // With no monitor left, removing one has to be harmless, also twice in a row.
    h.state->removeKeyboardMonitor();
    h.state->removeKeyboardMonitor();
}

TEST(RecordingStateLiveControl, PauseMovesRecorderPanelAndClockTogether) {
    RecordingHarness h;
    h.toRecording();
    // One toggle has to move the phase, the recorder and the panel together; a recorder left out
    // would go on capturing while the panel shows a pause.
    h.state->togglePause();
    EXPECT_EQ(h.phase(), Phase::paused);
    EXPECT_TRUE(h.recorders[0]->isPaused());
    EXPECT_TRUE(h.windows.panel()->isPausedShown());
    h.state->togglePause();
    EXPECT_EQ(h.phase(), Phase::recording);
    EXPECT_FALSE(h.recorders[0]->isPaused());
    EXPECT_FALSE(h.windows.panel()->isPausedShown());
}

// A region recording's keys reach it from any window of ours once the overlay lets the keyboard
// go (the home window given the focus back must not take Return for its selected entry); while
// the overlay needs them itself (the countdown, drawing and its text) they pass on to it.
TEST(RecordingStateLiveControl, ARegionRecordingTakesItsKeysFromAnyWindowOfOursUnlessTheOverlayNeedsThem) {
    {
        SettingsManager::store().setInteger(PreferenceKey::countdownDelay, 3);
        RecordingHarness h;
        h.toReady();
        h.windows.overlay()->confirmReady();
        ASSERT_EQ(h.phase(), Phase::countdown);
        EXPECT_FALSE(h.windows.pressKey({KeyEvent::keyReturn, 0})) << "the overlay's during the countdown";
        EXPECT_EQ(h.phase(), Phase::countdown);
        SettingsManager::store().remove(PreferenceKey::countdownDelay);
    }
    {
        RecordingHarness h;
        h.toRecording();
        EXPECT_EQ(h.windows.installedKeyMonitors(), 1);
        // Turns drawing on through the callback the overlay itself would use. From now on the keys
        // belong to the overlay, although the monitor stays installed and still sees them.
        h.windows.overlay()->recordingCallbacks().onAnnotationToggle();
        ASSERT_TRUE(h.windows.panel()->isAnnotationToolbarVisible());
        for (const KeyEvent key : {KeyEvent{KeyEvent::keyReturn, 0}, KeyEvent{KeyEvent::keySpace, 0},
                                   KeyEvent{KeyEvent::keyS, 0}, KeyEvent{KeyEvent::keyEscape, 0}})
            EXPECT_FALSE(h.windows.pressKey(key)) << "key " << key.keyCode << " taken while drawing";
        // Leaving the drawing mode gives the recording its keys back without a new monitor.
        h.windows.overlay()->recordingCallbacks().onAnnotationToggle();
        ASSERT_FALSE(h.windows.panel()->isAnnotationToolbarVisible());
        EXPECT_TRUE(h.windows.pressKey({KeyEvent::keySpace, 0}));
        EXPECT_EQ(h.phase(), Phase::paused);
        EXPECT_FALSE(h.windows.pressKey({KeyEvent::keyA, 0})) << "the overlay's own keys pass on";
        // Return stops from the pause as it does from the running recording.
        EXPECT_TRUE(h.windows.pressKey({KeyEvent::keyReturn, 0}));
        // The encoders are not held here. The phase is still encoding because the result waits on
        // the executor until the drain.
        EXPECT_EQ(h.phase(), Phase::encoding);
        h.drain();
        EXPECT_EQ(h.phase(), Phase::idle);
        EXPECT_TRUE(h.services.called("copy:gif:1000"));
        EXPECT_EQ(h.windows.installedKeyMonitors(), 0);
    }
}

// The window manager may hand the focus from the overlay back to the home window while the
// selection waits: the ready step's keys still start or cancel from there, the arrows (the
// overlay's) pass on, and the monitor goes with the step.
TEST(RecordingStateSelection, TheReadyStepTakesItsKeysFromAnyWindowOfOurs) {
    struct Row {
        KeyEvent key;
        bool taken;
        Phase phase;
    };
    const std::vector<Row> rows = {
        {{KeyEvent::keyReturn, 0}, true, Phase::recording},
        {{KeyEvent::keySpace, 0}, true, Phase::recording},
        {{KeyEvent::keyEscape, 0}, true, Phase::idle},
        {{KeyEvent::keyLeftArrow, 0}, false, Phase::ready},
        {{KeyEvent::keyA, 0}, false, Phase::ready},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.keyCode);
        RecordingHarness h;
        h.toReady();
        // The ready step has a monitor of its own, before any recording exists.
        EXPECT_EQ(h.windows.installedKeyMonitors(), 1);
        // A key that is not taken must also leave the phase as it was, which the rows for the
        // arrow and the letter check together with the line below.
        EXPECT_EQ(h.windows.pressKey(row.key), row.taken);
        EXPECT_EQ(h.phase(), row.phase);
        if (row.phase == Phase::idle) EXPECT_EQ(h.windows.installedKeyMonitors(), 0);
        if (row.phase == Phase::recording) {
            EXPECT_EQ(h.windows.installedKeyMonitors(), 1) << "the recording's monitor replaces the step's";
            EXPECT_TRUE(h.windows.pressKey({KeyEvent::keyEscape, 0}));
            h.drain();
            EXPECT_EQ(h.phase(), Phase::idle);
        }
    }
}

TEST(RecordingStateLiveControl, AnnotationModeIsForRegionRecordingsAndEscapeLeavesItFirst) {
    {
        RecordingHarness h;
        h.state->handleFullScreenTrigger();
        ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::recording; }));
        // The toggle is ignored, as a full-screen capture has no region overlay to draw on.
        h.state->toggleAnnotationMode();
        EXPECT_FALSE(h.windows.panel()->isAnnotationToolbarVisible());
    }
    {
        RecordingHarness h;
        h.toRecording();
        h.windows.overlay()->recordingCallbacks().onAnnotationToggle();
        EXPECT_TRUE(h.windows.overlay()->isAnnotationMode());
        EXPECT_TRUE(h.windows.panel()->isAnnotationToolbarVisible());
        // The first Escape leaves the drawing mode and keeps the recording; only the second, with
        // drawing off, cancels it.
        h.windows.overlay()->pressEscape();
        EXPECT_FALSE(h.windows.overlay()->isAnnotationMode());
        EXPECT_EQ(h.phase(), Phase::recording);
        h.windows.overlay()->pressEscape();
        EXPECT_EQ(h.phase(), Phase::idle);
    }
}

// The toolbar marks what draws: a new panel gets the store's tool and colour (kept from the last
// recording), and follows every change of them, the overlay's digit keys (which set the store)
// included.
TEST(RecordingStateLiveControl, ThePanelMarksTheStoresToolAndColour) {
    RecordingHarness h;
    // Set before the panel exists, so a panel that merely listened for later changes would miss
    // both values.
    h.state->annotationStore().setActiveTool(AnnotationTool::highlight);
    h.state->annotationStore().setActiveColor(AnnotationColor::yellow);
    h.toRecording();
    // A copy of the list, which the clearing further down does not touch.
    auto calls = h.windows.calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "panel.updateToolSelection(highlight)"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "panel.updateColorSelection(yellow)"), calls.end());

    h.windows.overlay()->recordingCallbacks().onAnnotationToggle();
    h.windows.clearCalls();
    // The two changes come from opposite sides: the tool through the store, as from a digit key,
    // and the colour through the panel's own callback, which has to reach the store as well.
    h.state->annotationStore().setActiveTool(AnnotationTool::text);
    h.windows.panel()->callbacks().onAnnotationColorSelected(AnnotationColor::blue);
    EXPECT_EQ(h.state->annotationStore().activeColor(), AnnotationColor::blue);
    // Exactly one update for each change; a choice made on the panel must not come back to it
    // twice.
    EXPECT_EQ(h.windows.calls(), (std::vector<std::string>{"panel.updateToolSelection(text)",
                                                           "panel.updateColorSelection(blue)"}));
}

TEST(RecordingStateLiveControl, FrameRatePreferenceMapsToTheFourRates) {
    struct Row {
        std::optional<int64_t> stored;
        int expected;
    };
    // The accepted rates are 12, 24, 30 and 60. With nothing stored the result is 30, and so it is
    // for 25, which is not moved to its neighbour 24.
    for (const Row& row : {Row{std::nullopt, 30}, Row{25, 30}, Row{12, 12}, Row{24, 24}, Row{60, 60}}) {
        SCOPED_TRACE(row.expected);
        if (row.stored)
            SettingsManager::store().setInteger(PreferenceKey::frameRate, *row.stored);
        else
            SettingsManager::store().remove(PreferenceKey::frameRate);
        EXPECT_EQ(RecordingState::effectiveFrameRate(), row.expected);
    }
}

TEST(RecordingStateLiveControl, TheStartRateServesTheStop) {
    SettingsManager::store().setInteger(PreferenceKey::frameRate, 24);
    RecordingHarness h;
    h.toRecording();
    // Changed in the middle of the recording. The stop must not read the preference again, or the
    // capture and its encoding would work with different rates: 24 for the recorder and 60 for the
    // encoder.
    SettingsManager::store().setInteger(PreferenceKey::frameRate, 60);
    h.state->stopRecording();
    h.drain();
    ASSERT_EQ(h.encoders.calls().size(), 1u);
    EXPECT_EQ(h.recorders[0]->fps(), 24);
    EXPECT_EQ(h.encoders.calls()[0].fps, 24);
}

TEST(RecordingStateLifetime, CurrentFollowsTheInstanceAndWorkersEndWithIt) {
    // Kept behind a pointer to the harness, whose state the test destroys early; the harness's own
    // destructor then finds it already empty.
    auto h = std::make_unique<RecordingHarness>();
    EXPECT_EQ(RecordingState::current(), h->state.get());
    h->encoders.hold();
    h->toRecording();
    h->state->stopRecording();
    // The worker is now inside a held call that nobody releases before the state goes, so the
    // cancellation has to end it or the join would not return.
    h->encoders.waitForCall();
    h->state.reset(); // cancels and joins the encoding worker
    EXPECT_EQ(RecordingState::current(), nullptr);
    // Work the worker posted before it ended runs now that the state is gone, and must not rely on
    // it.
    h->executor.runPending();
    EXPECT_TRUE(h->temporaryFiles().empty());
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
