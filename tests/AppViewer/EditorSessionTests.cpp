/*
 * Drives EditorSession with no window, thread or event loop. The fixture supplies the ports:
 * background jobs queue up in a vector and main-thread posts in a ManualExecutor, so a test
 * decides when each runs. An edit queues a write; settle runs it and delivers the result,
 * whereupon the session takes over the new file, tells the fake view and keeps the old state for
 * undo. Checks made before settle show what is blocked meanwhile. Edited files land beside the
 * recording in the temp directory, so listing that directory reveals leftovers.
 */
#include "Viewer/EditorSession.hpp"

#include "Decoding/GIFDecoder.hpp"
#include "Editing/GIFEditor.hpp"
#include "TestDoubles/ManualExecutor.hpp"
#include "support/TestEnvironment.hpp"
#include "support/OnDemandFrames.hpp"
#include "support/TestImages.hpp"
#include "support/app/FakeRecordingServices.hpp"

#include <gtest/gtest.h>

#include <regex>

#include <fstream>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using Mode = EditorSession::Mode;

// The window as the session sees it: keeps what it was told and closes like the real one.
class FakeEditorView : public EditorSession::View {
public:
    // Clears playing, so a test that finds it true afterwards knows the session started playback
    // again after installing. The copy in player lets tests look at the frames and delays handed
    // over.
    void installPlayer(const GIFFile& file) override {
        playerFrames = file.frameCount();
        player = file;
        playing = false;
        ++installs;
    }
    void showFrame(std::size_t index) override { shownFrame = index; }
    void startPlayback() override { playing = true; }
    void stopPlayback() override { playing = false; }
    void hideWindow() override { visible = false; }
    void showWindow() override { visible = true; }
    // Reports the close back at once, while the session may still be inside the call that asked
    // for it.
    void closeWindow() override {
        closed = true;
        if (session) session->windowClosed();
    }
    void changed() override { ++changes; }
    Rect shareAnchor() const override { return {10, 20, 300, 200}; }

    // Not owned; the fixture's shared_ptr keeps it alive. Tests set it by hand, and while it is
    // null closeWindow just sets the flag.
    EditorSession* session = nullptr;
    std::size_t playerFrames = 0;
    GIFFile player;
    std::size_t shownFrame = 0;
    int installs = 0;
    int changes = 0;
    bool playing = false;
    bool visible = true;
    bool closed = false;
};

class EditorSessionTest : public testing::Test {
protected:
    // A recording of `count` frames of w × h, each a different colour so no two frames merge.
    fs::path writeRecording(const std::string& name, int count, int w = 64, int h = 48) {
        std::vector<ProcessedFrame> frames;
        for (int i = 0; i < count; ++i) {
            // Stays below 200, so the cast loses nothing. For 48 frames the shades run 0, 4, 8 up
            // to 195; beyond 200 frames neighbours would share a shade.
            auto shade = static_cast<uint8_t>(i * 200 / std::max(1, count));
            frames.push_back({solidBGRA(w, h, {shade, static_cast<uint8_t>(255 - shade), 40, 255}), 0.05, {}});
        }
        fs::path file = dir / name;
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(GIFEditor::write(frames, OutputFormat::gif, 0, file));
        return file;
    }

    // The callbacks capture the fixture and read its members when called, so a test can flip
    // recorderIdle after the session has been opened.
    EditorSession::Ports ports() {
        EditorSession::Ports p;
        p.main = &main;
        p.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        p.services = &services;
        p.canAppend = [this] { return recorderIdle; };
        p.beginAppend = [this](RecordingState::AppendSession request) { appendRequest = std::move(request); };
        p.appendLoopCount = [] { return int64_t{1}; };
        return p;
    }

    // Runs the background jobs and what they post back, until nothing is left.
    void settle() {
        // A job may queue another while it runs, which would invalidate the loop over jobs, so
        // each round works on a moved-out batch. The clear makes the moved-from vector surely
        // empty. The outer loop goes on because delivered results may start new jobs.
        while (!jobs.empty() || main.pendingCount() > 0) {
            auto pending = std::move(jobs);
            jobs.clear();
            for (auto& job : pending) job();
            main.runPending();
        }
    }

    // Opens through the asynchronous route and attaches the view. The ASSERT leaves only this
    // helper when it fails, not the calling test.
    void open(const fs::path& file, int64_t frameCount) {
        EditorSession::open(
            ports(), file, frameCount, OutputFormat::gif,
            [this](std::shared_ptr<EditorSession> opened) { session = std::move(opened); },
            [this](std::exception_ptr) { failed = true; });
        settle();
        ASSERT_TRUE(session);
        // Set before attach, so that a close asked for from then on reaches the session.
        view.session = session.get();
        session->attach(&view);
    }

    // The directory's order is unspecified, so callers compare the whole list only where a single
    // file is expected.
    std::vector<fs::path> filesIn(const fs::path& folder) const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
        return files;
    }

    fs::path dir = makeTempDir("editor");
    ManualExecutor main;
    std::vector<std::function<void()>> jobs;
    FakeRecordingServices services;
    FakeEditorView view;
    // Declared after main, jobs, services and view, so this reference is released before the
    // members that its ports and its view pointer refer to.
    std::shared_ptr<EditorSession> session;
    bool failed = false;
    bool recorderIdle = true;
    std::optional<RecordingState::AppendSession> appendRequest;
};

TEST_F(EditorSessionTest, AnUndecodablePreviewIsKeptAndReported) {
    auto junk = dir / "junk.gif";
    std::ofstream(junk) << "not a picture";
    LogCapture log;
    // Calls the static open directly, since the fixture's helper asserts that a session arrived.
    // Here the failure callback must run and the other must not.
    EditorSession::open(
        ports(), junk, 3, OutputFormat::gif, [this](std::shared_ptr<EditorSession> s) { session = s; },
        [this](std::exception_ptr) { failed = true; });
    settle();
    EXPECT_TRUE(failed);
    EXPECT_FALSE(session);
    EXPECT_TRUE(fs::exists(junk));
    EXPECT_TRUE(log.containsSubstring("Movlark: Failed to decode for preview: "));
}

TEST_F(EditorSessionTest, TrimKeepsTheRangeAndUndoRedoStepThroughIt) {
    open(writeRecording("rec.gif", 48), 48);
    EXPECT_TRUE(view.playing);
    EXPECT_TRUE(session->offersFrameModes());
    EXPECT_FALSE(session->undoEnabled());

    session->enterTrimMode();
    EXPECT_EQ(session->mode(), Mode::trimming);
    EXPECT_EQ(session->label(), "1\u201348 / 48");
    EXPECT_FALSE(view.playing);
    TrimBarModel& bar = session->trimBar();
    bar.setBounds({490, 28}); // 470-point track, 10 points per frame
    // Frames count from 0 in the bar and from 1 in the label, so frame 4 reads as 5. The view
    // previews the frame under the knob being moved.
    session->handleTrimChange(bar.mouseDown(bar.track().xForFrame(4)));
    EXPECT_EQ(session->label(), "5\u201348 / 48");
    EXPECT_EQ(view.shownFrame, 4u);
    bar.mouseUp();
    session->handleTrimChange(bar.mouseDown(bar.track().xForFrame(47))); // the nearer knob: out
    EXPECT_EQ(view.shownFrame, 47u);
    session->handleTrimChange(*bar.mouseDragged(bar.track().xForFrame(20)));
    bar.mouseUp();
    // Both ends are kept: frames 4 to 20 are 17 frames, the count the written file must have
    // below.
    EXPECT_EQ(session->label(), "5\u201321 / 48");
    EXPECT_EQ(view.shownFrame, 20u);

    auto original = session->currentFile();
    session->applyTrim();
    // One edit at a time: the bar, Cancel, another Apply and the history are off meanwhile.
    EXPECT_TRUE(session->isBusy());
    EXPECT_FALSE(session->modeBarEnabled());
    session->cancelTrim();
    session->applyTrim();
    // Still the one job from the first call: neither the cancel nor the second apply got through.
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_EQ(session->mode(), Mode::trimming);
    settle();

    EXPECT_EQ(session->mode(), Mode::normal);
    EXPECT_EQ(session->frameCount(), 17);
    EXPECT_EQ(view.playerFrames, 17u);
    EXPECT_EQ(session->currentFile().parent_path(), dir);
    // rfind with start 0 can match only at the beginning, so a result of 0 means the name starts
    // with this prefix.
    EXPECT_EQ(session->currentFile().filename().string().rfind("movlark-trim-", 0), 0u);
    EXPECT_EQ(session->currentFile().extension(), ".gif");
    EXPECT_TRUE(session->undoEnabled());
    EXPECT_FALSE(session->redoEnabled());
    EXPECT_EQ(session->label(), "");

    session->undoEdit();
    EXPECT_FALSE(session->undoEnabled()); // adoption under way
    session->redoEdit();                  // ignored until it ends
    settle();
    EXPECT_EQ(session->frameCount(), 48);
    // Undo takes up the old file again under its own path instead of writing a new one.
    EXPECT_EQ(session->currentFile(), original);
    EXPECT_TRUE(session->redoEnabled());
    session->redoEdit();
    settle();
    EXPECT_EQ(session->frameCount(), 17);
    EXPECT_TRUE(view.playing);
}

TEST_F(EditorSessionTest, ApplyThatChangesNothingLeavesNoUndoStep) {
    open(writeRecording("rec.gif", 6), 6);
    session->enterTrimMode();
    session->applyTrim(); // knobs at both ends
    settle();
    session->enterCropMode();
    session->cropModel()->layout({300, 300});
    session->applyCrop(); // the whole image
    settle();
    session->enterFrameMode();
    session->applyFrames(); // nothing marked: nothing written
    // Checked before any settle, so a needless write would still be sitting in the queue.
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(session->mode(), Mode::normal);
    EXPECT_FALSE(session->undoEnabled());
    EXPECT_EQ(filesIn(dir).size(), 1u);
}

TEST_F(EditorSessionTest, FrameRemovalMarksKeptPositionsAndWritesTheRest) {
    open(writeRecording("rec.gif", 10), 10);
    session->enterFrameMode();
    EXPECT_EQ(session->label(), "1 / 10");
    // scrubTo takes a position among the kept frames, not an index into the file. With the last of
    // ten removed, the position falls back to the new last frame, hence 9 / 9.
    session->scrubTo(9);
    session->deleteCurrentFrame();
    EXPECT_EQ(session->label(), "9 / 9");
    EXPECT_EQ(session->frameScrubber().valueDescription(), "9 / 9");

    // Range from position 6 back to 2 (anchor after the current position).
    session->scrubTo(6);
    session->removeRangeAction();
    EXPECT_EQ(session->rangeAnchor(), 6);
    session->scrubTo(2);
    session->removeRangeAction();
    // Frame 9 went first, so positions 0 to 8 still equal file indices and the range 2 to 6
    // removes those five. Frames 0, 1, 7 and 8 remain, and position 2, now frame 7, reads as 3 /
    // 4.
    EXPECT_EQ(session->removedIndices(), (std::set<int64_t>{2, 3, 4, 5, 6, 9}));
    EXPECT_EQ(session->label(), "3 / 4");
    EXPECT_EQ(session->rangeAnchor(), std::nullopt);
    EXPECT_EQ(view.playerFrames, 4u);

    // A range over every kept frame removes nothing and forgets the anchor.
    session->scrubTo(0);
    session->removeRangeAction();
    session->scrubTo(3);
    session->removeRangeAction();
    EXPECT_EQ(session->removedIndices().size(), 6u);
    EXPECT_EQ(session->rangeAnchor(), std::nullopt);

    session->applyFrames();
    settle();
    EXPECT_EQ(session->mode(), Mode::normal);
    EXPECT_EQ(session->frameCount(), 4);
    EXPECT_EQ(session->currentFile().filename().string().rfind("movlark-frames-", 0), 0u);
}

// A recording whose frames are read on demand: choosing frames reads none, and the write reads
// each kept frame once, in order.
TEST_F(EditorSessionTest, FrameModeReadsNoFrameAndTheWriteReadsEachKeptFrameOnce) {
    std::vector<ProcessedFrame> frames;
    // Delays run from 0.02 to 0.06 s, all different, so a delay alone tells which frame it belongs
    // to without reading pixels.
    for (int i = 0; i < 5; ++i)
        frames.push_back({solidBGRA(16, 12, {uint8_t(50 * i), 0, 0, 255}), (i + 2) / 100.0, {}});
    auto [list, source] = OnDemandFrames::list(frames);
    GIFFile gif;
    gif.frames = list;
    gif.pixelWidth = 16;
    gif.pixelHeight = 12;
    // Built directly, because open would decode a file. No rec.gif is written here; the frames
    // come from the source, which notes each read.
    session = std::make_shared<EditorSession>(ports(), gif, dir / "rec.gif", 5, OutputFormat::gif);
    view.session = session.get();
    session->attach(&view);

    session->enterFrameMode();
    session->scrubTo(1);
    session->deleteCurrentFrame();
    // Frame 1 is gone, so position 2 now means frame 3; that leaves 0, 2 and 4.
    session->scrubTo(2);
    session->deleteCurrentFrame();
    EXPECT_EQ(session->survivingIndices(), (std::vector<int64_t>{0, 2, 4}));
    ASSERT_EQ(view.player.frameCount(), 3u);
    // Position 1 is source frame 2, whose delay is (2 + 2) / 100. Shortening the list carries
    // delays over without touching pixels.
    EXPECT_DOUBLE_EQ(view.player.frames.delay(1), 0.04);
    EXPECT_TRUE(source->reads().empty());

    session->applyFrames();
    settle();
    EXPECT_EQ(source->reads(), (std::vector<std::size_t>{0, 2, 4}));
    EXPECT_EQ(session->frameCount(), 3);
}

TEST_F(EditorSessionTest, DeletingDownToOneFrameDisablesTheButtonsAndCancelRestoresThePlayer) {
    open(writeRecording("rec.gif", 3), 3);
    session->enterFrameMode();
    session->deleteCurrentFrame();
    EXPECT_TRUE(session->frameButtonsEnabled());
    // After each deletion the next frame moves into position 0, so two calls remove frames 0 and 1
    // and leave 2.
    session->deleteCurrentFrame();
    EXPECT_FALSE(session->frameButtonsEnabled());
    session->deleteCurrentFrame(); // refused: one frame always stays
    EXPECT_EQ(session->survivingIndices(), (std::vector<int64_t>{2}));
    int installs = view.installs;
    session->cancelFrames();
    // Cancel has to install the full recording again, since the player was showing the shortened
    // list.
    EXPECT_EQ(view.installs, installs + 1);
    EXPECT_EQ(view.playerFrames, 3u);
    EXPECT_TRUE(view.playing);
    EXPECT_FALSE(session->undoEnabled());
}

TEST_F(EditorSessionTest, CropWritesTheSelectionsPixels) {
    open(writeRecording("rec.gif", 4, 64, 48), 4);
    session->enterCropMode();
    EXPECT_EQ(session->label(), "64 \u00d7 48");
    CropModel* crop = session->cropModel();
    ASSERT_NE(crop, nullptr);
    // The 64 × 48 picture fills 320 × 240 at five points per pixel.
    session->cropSizeChanged(crop->layout({320, 240}));
    // The selection's y axis points up, so y from 120 to 240 is the upper half. At five points per
    // pixel, 160 × 120 points make 32 × 24 pixels.
    crop->setSelection({0, 120, 160, 120}); // the upper-left quarter on screen
    session->cropSizeChanged(crop->reportedSize());
    EXPECT_EQ(session->label(), "32 \u00d7 24");
    session->applyCrop();
    settle();
    EXPECT_EQ(session->cropModel(), nullptr);
    EXPECT_EQ(session->gif().pixelWidth, 32);
    EXPECT_EQ(session->gif().pixelHeight, 24);
    EXPECT_TRUE(session->undoEnabled());
}

TEST_F(EditorSessionTest, AFailedAdoptionPutsTheStacksBack) {
    open(writeRecording("rec.gif", 8), 8);
    auto original = session->currentFile();
    session->enterFrameMode();
    session->deleteCurrentFrame();
    session->applyFrames();
    settle();
    auto edited = session->currentFile();
    // The undo step points at this file, so decoding it in the background will fail after the
    // stacks have already been exchanged.
    fs::remove(original);
    LogCapture log;
    session->undoEdit();
    settle();
    EXPECT_TRUE(log.contains("Movlark: failed to decode history snapshot for undo/redo"));
    EXPECT_EQ(session->currentFile(), edited);
    // The step is back on the undo stack and nothing stays in redo, so the history again matches
    // the edited file, which is still current.
    EXPECT_EQ(session->history().undoStack().size(), 1u);
    EXPECT_TRUE(session->history().redoStack().empty());
    EXPECT_TRUE(session->undoEnabled());
}

TEST_F(EditorSessionTest, ClosingDeletesEveryOwnedFileAndLateResults) {
    open(writeRecording("rec.gif", 8), 8);
    session->enterTrimMode();
    session->handleTrimChange(session->trimBar().mouseDown(1000));
    session->applyTrim();
    settle();
    // Makes the recording current again and moves the trimmed file to the redo stack, so closing
    // has files to delete in both places.
    session->undoEdit();
    settle(); // one file in the redo stack, one current
    session->enterCropMode();
    session->cropModel()->layout({64, 48});
    session->cropModel()->setSelection({0, 0, 32, 24});
    session->applyCrop();
    session->discardAction(); // closes with the crop still being written
    EXPECT_TRUE(view.closed);
    settle();
    // Three files have to be gone: the recording, the trimmed one from the redo stack, and the
    // crop that was written only after the window had closed.
    EXPECT_TRUE(filesIn(dir).empty());
}

// At quit the editor and then the event loop go while an edit may still be writing: its result
// is never delivered, and the file it wrote must not stay behind.
TEST_F(EditorSessionTest, AnEditResultThatIsNeverDeliveredLeavesNoFile) {
    const fs::path file = writeRecording("rec.gif", 8);
    for (bool editorGoneFirst : {true, false}) {
        SCOPED_TRACE(editorGoneFirst ? "editor gone before the write ends" : "write ends first");
        // A loop of its own, so the test can destroy it with a result still queued; the fixture's
        // executor lives until the test ends.
        auto loop = std::make_unique<ManualExecutor>();
        EditorSession::Ports p = ports();
        p.main = loop.get();
        auto editor = std::make_shared<EditorSession>(p, GIFDecoder::decode(file), file, 8, OutputFormat::gif);
        editor->enterTrimMode();
        // With 20 points of margin, as in the trim test, the track is 100 points for the seven
        // steps between eight frames, about 14 each. The knob has to move, because an unchanged
        // range writes nothing.
        editor->trimBar().setBounds({120, 28});
        editor->handleTrimChange(editor->trimBar().mouseDown(100)); // the out knob to frame 6
        editor->applyTrim();
        ASSERT_EQ(jobs.size(), 1u);
        if (editorGoneFirst) editor.reset();
        // Run by hand instead of through settle, which would go on to deliver posts. Clearing the
        // queue also destroys whatever the job captured.
        jobs.front()();
        jobs.clear();
        if (!editorGoneFirst) {
            EXPECT_EQ(filesIn(dir).size(), 2u); // written, waiting for the loop
        }
        editor.reset();
        loop.reset(); // the event loop ends with the result still queued
        // The trimmed file is gone but the recording stays: destroying a session without closing
        // it leaves its current file, which the second round decodes again.
        EXPECT_EQ(filesIn(dir), (std::vector<fs::path>{file}));
    }
}

TEST_F(EditorSessionTest, CopyCommitsOnceAndLeavesNothingBeside) {
    auto library = makeTempDir("Recordings");
    services.commitInto = library;
    open(writeRecording("rec.gif", 5), 5);
    session->enterFrameMode();
    session->deleteCurrentFrame();
    session->applyFrames();
    settle();
    session->copyAction();
    // The file is read off the main thread; edits wait meanwhile.
    EXPECT_FALSE(view.closed);
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_FALSE(session->undoEnabled());
    EXPECT_EQ(services.count("copy:gif:"), 0);
    settle();
    EXPECT_TRUE(view.closed);
    // Five frames less the deleted one; the notice carries the count of the edited recording.
    EXPECT_TRUE(services.called("notifyCopied:4"));
    EXPECT_EQ(services.count("commit"), 1);
    EXPECT_EQ(services.count("copy:gif:"), 1);
    EXPECT_EQ(filesIn(library).size(), 1u);
    // Both files have left the working directory: the edited one went into the library, and the
    // original, kept for undo, was deleted on closing.
    EXPECT_TRUE(filesIn(dir).empty());
    // An edited recording joins the library named as a new recording, not by the editor's
    // working name.
    const std::string name = filesIn(library).front().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d_\d{6}_\d{3}\.gif)"))) << name;
}

// Share opens the picker over the window; a choice closes the editor, a dismissal keeps it open,
// still sharing.
TEST_F(EditorSessionTest, ShareClosesOnAChoiceAndStaysOnADismissal) {
    services.commitInto = makeTempDir("Recordings");
    for (bool chosen : {true, false}) {
        SCOPED_TRACE(chosen ? "chosen" : "dismissed");
        // Assigning over the same object resets the flags, so a close in the first round cannot
        // pass for one in the second.
        view = FakeEditorView{};
        services.dismissals.clear();
        open(writeRecording("rec.gif", 5), 5);
        session->shareAction();
        ASSERT_EQ(services.dismissals.size(), 1u);
        EXPECT_EQ(services.lastShareAnchor, view.shareAnchor());
        EXPECT_EQ(services.lastShared, session->currentFile());
        EXPECT_FALSE(view.closed);
        // Plays the picker's part: true means a service was chosen, false that the picker was
        // dismissed.
        services.dismissals.front()(chosen);
        EXPECT_EQ(view.closed, chosen);
        EXPECT_TRUE(session->sharingInProgress());
        EXPECT_TRUE(fs::exists(session->currentFile())) << "the library's copy stays";
    }
}

TEST_F(EditorSessionTest, AfterAShareCommittedCopyAndDiscardKeepTheLibrarysFile) {
    auto library = makeTempDir("Recordings");
    services.commitInto = library;
    open(writeRecording("rec.gif", 5), 5);
    session->shareAction();
    // Holds right after shareAction, before the picker is answered and without settle. From here
    // on the current file belongs to the library, so closing must not delete it.
    ASSERT_TRUE(session->committedToHistory());
    auto kept = session->currentFile();
    services.dismissals.front()(false); // dismissed without a service: the editor stays
    EXPECT_FALSE(view.closed);
    session->copyAction();
    settle();
    // The one commit is the share's; copying afterwards must not enter the recording a second
    // time.
    EXPECT_EQ(services.count("commit"), 1);
    EXPECT_TRUE(fs::exists(kept));

    view = FakeEditorView{};
    open(writeRecording("second.gif", 5), 5);
    session->shareAction();
    auto second = session->currentFile();
    // Discards while the picker is still unanswered; the commit already made protects the file all
    // the same.
    session->discardAction();
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(fs::exists(second));
}

TEST_F(EditorSessionTest, SaveHandsOverACopyAndCancelLeavesTheEditorAsItWas) {
    open(writeRecording("rec.gif", 5), 5);
    auto file = session->currentFile();
    // saveTo is not set yet, which the fake service treats as a cancelled dialog.
    session->saveAction(); // cancelled
    EXPECT_TRUE(session->isSaving());
    EXPECT_EQ(jobs.size(), 1u); // the copy is made off the main thread
    // No edit may change the file while it is being copied: the dialog would save the old bytes.
    EXPECT_TRUE(session->isBusy());
    settle();
    EXPECT_FALSE(session->isBusy());
    EXPECT_FALSE(view.closed);
    EXPECT_FALSE(session->isSaving());
    // The copy made for the dialog has been removed again and the recording is untouched.
    EXPECT_EQ(filesIn(dir), (std::vector<fs::path>{file}));

    auto saved = makeTempDir("saved") / "Recording.gif";
    services.saveTo = saved;
    session->saveAction();
    settle();
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_TRUE(services.called("libraryEntry:scoped"));
    EXPECT_TRUE(services.called("notifySaved:5"));
    EXPECT_TRUE(filesIn(dir).empty()); // the editor's own file was temporary
}

TEST_F(EditorSessionTest, AppendJoinsTheSegmentOrBringsTheWindowBackUnchanged) {
    open(writeRecording("rec.gif", 30), 30);
    // A busy recorder turns the request down before the window is hidden.
    recorderIdle = false;
    session->appendAction();
    EXPECT_FALSE(appendRequest);
    EXPECT_TRUE(view.visible);

    recorderIdle = true;
    session->appendAction();
    ASSERT_TRUE(appendRequest);
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(appendRequest->format, OutputFormat::gif);
    // Takes the request out and leaves the member empty, so the next check that one is present
    // proves a new request.
    auto cancelled = std::exchange(appendRequest, std::nullopt);
    cancelled->onCancelled();
    EXPECT_TRUE(view.visible);
    EXPECT_FALSE(session->undoEnabled());

    session->appendAction();
    ASSERT_TRUE(appendRequest);
    auto segment = writeRecording("segment.gif", 20);
    appendRequest->onSegmentReady(segment);
    EXPECT_FALSE(session->undoEnabled()); // joining
    settle();
    EXPECT_TRUE(view.visible);
    // The segment is used up by the join; its 20 frames follow the recording's 30 in a new file.
    EXPECT_FALSE(fs::exists(segment));
    EXPECT_EQ(session->frameCount(), 50);
    EXPECT_EQ(session->currentFile().filename().string().rfind("movlark-append-", 0), 0u);
    EXPECT_TRUE(session->undoEnabled());
    session->undoEdit();
    settle();
    // The join left the old recording as it was, so undo returns to its 30 frames.
    EXPECT_EQ(session->frameCount(), 30);
}

} // namespace
} // namespace movlark::test
