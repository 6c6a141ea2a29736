/*
 * Takes recordings from capture to hand-over and checks how they are encoded, where the file ends
 * up and what the user is told. Most tests write preferences first, then build a RecordingHarness
 * with fake encoders, services and windows, bring it to recording, call one of the stop methods
 * and drain the queued work. The fakes keep a list of calls, and the tests compare these with the
 * phase, the announcements and the files left behind. Preferences live in a store outside the
 * harness, so a value set by one row is still there for the next unless it is written again or
 * removed.
 */
#include "RecordingHarness.hpp"

#include "Recording/AnnotationStore.hpp"
#include "Recording/RecordingRecovery.hpp"
#include "Settings/PreferenceKey.hpp"
#include "Settings/SettingsManager.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

using Phase = RecordingPhase;

// Selects the custom preset, under which the diffing switch and the size budget are taken from
// their own keys. The budget is in units of 1024 bytes.
void setCustom(std::optional<int64_t> budgetKB, bool frameDiffing) {
    PreferencesStore store = SettingsManager::store();
    store.setString(PreferenceKey::qualityPreset, "custom");
    store.setBoolean(PreferenceKey::frameDiffing, frameDiffing);
    // Without a budget the key has to be removed, not skipped, or the budget of an earlier row
    // would still apply.
    if (budgetKB)
        store.setInteger(PreferenceKey::maxFileSizeKB, *budgetKB);
    else
        store.remove(PreferenceKey::maxFileSizeKB);
}

// Encodes one recording at `fps` through the stop-and-copy flow and gives the passes run and
// the published pass numbers seen.
struct EncodeOutcome {
    std::vector<FakeRecordingEncoders::Call> calls;
    std::vector<int> passesSeen;
    bool copied = false;
};

// The preferences are written before the harness starts recording, so the capture and the encoding
// both see them. The sizes are what the fake encoder reports for the passes in turn; a row with a
// single size counts on it for each pass it expects.
EncodeOutcome encodeOnce(int fps, OutputFormat format, std::vector<int64_t> sizes) {
    SettingsManager::store().setInteger(PreferenceKey::frameRate, fps);
    SettingsManager::store().setString(PreferenceKey::outputFormat, std::string(rawValue(format)));
    RecordingHarness h;
    h.encoders.sizes = std::move(sizes);
    EncodeOutcome outcome;
    // Deliveries arrive late (the idle reset to 1 included): keep each new highest pass.
    auto subscription = h.state->encodingPassObservable().subscribe([&](const int& pass) {
        if (outcome.passesSeen.empty() || pass > outcome.passesSeen.back())
            outcome.passesSeen.push_back(pass);
    });
    h.toRecording();
    h.state->stopRecording();
    h.drain();
    outcome.calls = h.encoders.calls();
    // Exactly one copy is wanted, whatever the number of passes: the passes before the last must
    // not reach the clipboard.
    outcome.copied = h.services.count("copy:") == 1;
    return outcome;
}

// Checks the order in which quality is given up. The first pass uses the settings as they are; if
// the file is too large, frame diffing is turned on, and once it is on the frame rate is halved. A
// recording that already has diffing on skips the middle step and so gets two passes at most.
TEST(RecordingEncoding, OversizeGifsAreEncodedAgainCheaperAtMostThreePasses) {
    struct Row {
        const char* name;
        std::optional<int64_t> budgetKB;
        bool frameDiffing;
        int fps;
        std::vector<int64_t> sizes;
        std::vector<std::tuple<int, bool>> passes; // (maxFps, frameDiffing)
    };
    // 2 MiB, twice the 1024 KB budget used by most rows.
    const int64_t over = 2 * 1024 * 1024;
    // A size equal to the budget fits: 1024 KB is 1024 * 1024 bytes, and that row stops after one
    // pass. A missing, zero or negative budget means no limit. So does the largest row, where the
    // maximum divided by 1000 and multiplied by 1024 again no longer fits in 64 bits; a wrapped
    // product could turn into a tiny or negative limit.
    const std::vector<Row> rows = {
        {"diffing off: three passes", 1024, false, 24, {over}, {{24, false}, {24, true}, {12, true}}},
        {"diffing on: two passes", 1024, true, 30, {over}, {{30, true}, {15, true}}},
        {"12 fps halves to 6", 1024, true, 12, {over}, {{12, true}, {6, true}}},
        {"exactly the budget fits", 1024, false, 30, {1024 * 1024}, {{30, false}}},
        {"the second pass fits", 1024, false, 60, {over, 1000}, {{60, false}, {60, true}}},
        {"no budget: one pass", std::nullopt, false, 30, {over}, {{30, false}}},
        {"zero budget: one pass", 0, false, 30, {over}, {{30, false}}},
        {"negative budget: one pass", -5, false, 30, {over}, {{30, false}}},
        {"budget overflowing in bytes: one pass",
         std::numeric_limits<int64_t>::max() / 1000,
         false,
         30,
         {over},
         {{30, false}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setCustom(row.budgetKB, row.frameDiffing);
        EncodeOutcome outcome = encodeOnce(row.fps, OutputFormat::gif, row.sizes);
        std::vector<std::tuple<int, bool>> passes;
        // Two rates are checked: maxFps is the cap that a later pass lowers, while fps stays at
        // the capture rate. For the 24 fps row the third pass has maxFps 12 and fps 24, so frames
        // are dropped without the recording playing slower or faster.
        for (const auto& call : outcome.calls) {
            passes.emplace_back(call.maxFps, call.frameDiffing);
            EXPECT_EQ(call.fps, row.fps) << "frames keep the capture's timing";
        }
        EXPECT_EQ(passes, row.passes);
        EXPECT_TRUE(outcome.copied) << "an oversize file is still handed over";
        // The pass numbers published for the progress panel count from 1 without gaps, one for
        // each encoder call.
        std::vector<int> expectedSeen;
        for (size_t i = 1; i <= row.passes.size(); ++i)
            expectedSeen.push_back(static_cast<int>(i));
        EXPECT_EQ(outcome.passesSeen, expectedSeen);
    }
}

TEST(RecordingEncoding, OnlyGifIsHeldToTheBudget) {
    setCustom(1024, false);
    for (OutputFormat format : {OutputFormat::webp, OutputFormat::apng, OutputFormat::mp4}) {
        SCOPED_TRACE(rawValue(format));
        // The file is 2 MiB against a budget of 1024 KB, which would send a GIF to a second pass.
        // These formats are handed over after the first.
        EncodeOutcome outcome = encodeOnce(30, format, {2 * 1024 * 1024});
        ASSERT_EQ(outcome.calls.size(), 1u);
        EXPECT_EQ(outcome.calls[0].format, format);
        EXPECT_TRUE(outcome.copied);
    }
}

TEST(RecordingEncoding, TheLastOversizePassIsLoggedInKiB) {
    setCustom(3072, false);
    LogCapture log;
    // The logged size is 4517888 / 1024 = 4412, in the same unit as the budget. Diffing starts off
    // and the size stays too large, so all three passes are used before the line is written.
    EncodeOutcome outcome = encodeOnce(30, OutputFormat::gif, {4517888});
    EXPECT_EQ(outcome.calls.size(), 3u);
    EXPECT_TRUE(log.contains("Movlark: File size 4412KB exceeds budget 3072KB after 3 passes"));
}

TEST(RecordingEncoding, PresetsGiveDiffingBudgetAndWebPQuality) {
    struct Row {
        const char* preset;
        bool diffing;
        std::optional<int64_t> budget;
        double quality;
    };
    // An unknown preset name does not fail: it gives no diffing, no budget and the same WebP
    // quality as the balanced preset.
    for (const Row& row : {Row{"low", true, 1024, 50}, Row{"balanced", true, 3072, 75},
                           Row{"high", false, 5120, 90}, Row{"unknown", false, std::nullopt, 75}}) {
        SCOPED_TRACE(row.preset);
        PreferencesStore store = SettingsManager::store();
        store.setString(PreferenceKey::qualityPreset, row.preset);
        // The separate keys are removed so that the values can only come from the preset, and not
        // from what an earlier test stored.
        store.remove(PreferenceKey::frameDiffing);
        store.remove(PreferenceKey::maxFileSizeKB);
        store.remove(PreferenceKey::webpQuality);
        EXPECT_EQ(RecordingState::effectiveFrameDiffing(), row.diffing);
        EXPECT_EQ(RecordingState::effectiveMaxFileSizeKB(), row.budget);
        EXPECT_EQ(RecordingState::effectiveWebPQuality().quality, row.quality);
        EXPECT_FALSE(RecordingState::effectiveWebPQuality().lossless);
    }
}

// Checks how the message is chosen. A video encoder error gives the video text even when the
// format is GIF, and a missing error gives it for MP4; the other image formats share the GIF text.
// An error that says the disk refused the write replaces both texts with one that starts with the
// disk's state.
TEST(RecordingEncoding, FailureMessagesFollowTheErrorAndFormat) {
    const std::string video =
        "Failed to encode the video. The video writer stopped before the file was finished, so "
        "nothing was saved.";
    const std::string gif =
        "Failed to encode GIF. The recording may have been too short or contained no frames.";
    auto videoError = std::make_exception_ptr(VideoEncoderError::writerStalled(30));
    auto otherError = std::make_exception_ptr(std::runtime_error("x"));
    auto systemError = [](std::errc code) {
        return std::make_exception_ptr(
            std::filesystem::filesystem_error("write", std::make_error_code(code)));
    };
    // The system's reason follows the message: the error's own, else why the capture lost frames.
    // A disk that refused the file is said first, with what became of the frames, and no text
    // that blames the recording.
    auto fullDisk = systemError(std::errc::no_space_on_device);
    // The muxer reports the full disk through its own error type and not through a system error,
    // yet the user has to read the same message as for fullDisk.
    auto muxerFull =
        std::make_exception_ptr(VideoEncoderError::writerFailed("ffmpeg", -28, "No space left on device"));
    const std::string failed = " Failed to encode the recording. ";
    const std::string nothing = "Nothing was saved.";
    const std::string kept = "The recorded frames are kept, and Movlark finishes the recording into the "
                             "library when it next starts.";
    const std::string full = "The disk is full." + failed;
    const std::string noSpace = " Reason: No space left on device.";
    // The writeFailure field is the reason the capture lost frames, and framesKept decides between
    // the "Nothing was saved." and the "kept" sentence. Their defaults let the plain rows leave
    // them out.
    struct Row {
        std::exception_ptr error;
        OutputFormat format;
        std::string expected;
        std::string writeFailure = {};
        bool framesKept = false;
    };
    // The reason is taken from the error first: the WebP row has a full disk as its error and an
    // input/output error from the capture, and the full disk is named. With no error at all, the
    // capture's reason is used and still picks the full-disk text. The quota row throws a plain
    // system_error, so the choice cannot depend on the filesystem_error type.
    for (const Row& row :
         {Row{videoError, OutputFormat::mp4, video}, Row{videoError, OutputFormat::gif, video},
          Row{nullptr, OutputFormat::mp4, video}, Row{otherError, OutputFormat::gif, gif},
          Row{nullptr, OutputFormat::webp, gif}, Row{nullptr, OutputFormat::apng, gif},
          Row{systemError(std::errc::io_error), OutputFormat::gif, gif + " Reason: Input/output error."},
          Row{fullDisk, OutputFormat::gif, full + nothing + noSpace},
          Row{fullDisk, OutputFormat::gif, full + kept + noSpace, {}, true},
          Row{muxerFull, OutputFormat::mp4, full + nothing + noSpace},
          Row{nullptr, OutputFormat::gif, full + kept + noSpace, "No space left on device", true},
          Row{fullDisk, OutputFormat::webp, full + nothing + noSpace, "Input/output error"},
          Row{systemError(std::errc::read_only_file_system),
              OutputFormat::apng,
              "The disk is read-only." + failed + kept + " Reason: Read-only file system.",
              {},
              true},
          Row{std::make_exception_ptr(std::system_error(EDQUOT, std::generic_category(), "write")),
              OutputFormat::gif,
              "Your disk quota is used up." + failed + nothing + " Reason: Disk quota exceeded."}}) {
        SCOPED_TRACE(row.expected + " / " + std::string(rawValue(row.format)));
        EXPECT_EQ(
            RecordingState::encodingFailureMessage(row.error, row.format, row.writeFailure, row.framesKept),
            row.expected);
    }
}

// Follows one copy from the stop to idle. The checks before the drain look at what has to happen
// inside stopRecording itself, before any queued work runs; those after it look at the complete
// list of calls and at what is left.
TEST(RecordingStopFlows, CopyHandsOverInOrderAndLeavesNothingBehind) {
    SettingsManager::store().setBoolean(PreferenceKey::analyticsEnabled, true);
    RecordingHarness h;
    // Gives the fake library a directory to take the file into. Without one the commit does not
    // succeed, and the thumbnail and the temporary files would turn out differently.
    h.services.commitInto = makeTempDir("library");
    h.toRecording();
    h.state->togglePause();
    ASSERT_NE(h.windows.panel(), nullptr);
    ASSERT_TRUE(h.windows.panel()->isVisible());
    h.state->stopRecording(); // stop while paused copies too
    EXPECT_EQ(h.phase(), Phase::encoding);
    // The progress panel takes over at once: no control bar with a stopped clock and dead buttons.
    ASSERT_NE(h.windows.panel(), nullptr);
    EXPECT_FALSE(h.windows.panel()->isVisible());
    EXPECT_FALSE(h.windows.panel()->isTimerRunning());
    // And the region's border goes with it.
    ASSERT_NE(h.windows.overlay(), nullptr);
    EXPECT_FALSE(h.windows.overlay()->isOnScreen());
    h.drain();
    EXPECT_EQ(h.phase(), Phase::idle);
    // The whole list is compared, so an extra, missing or moved call fails the test. The clipboard
    // is served before the library commit, and the notice and the thumbnail wait until after it,
    // since the thumbnail has to be told whether the file is kept.
    EXPECT_EQ(h.services.calls(),
              (std::vector<std::string>{"permission", "analytics:recording_started captureMode=region",
                                        "analytics:recording_paused", "copy:gif:1000",
                                        "analytics:encoding_completed fileSize=1000 format=gif frameCount=10 "
                                        "frameDiffing=false",
                                        "review", "commit", "notifyCopied:10", "thumbnail:kept"}));
    EXPECT_EQ(h.announcementTexts().back(), "GIF copied to clipboard. 10 frames.");
    // The commit has moved the recording out of the temporary directory, so nothing may be left
    // there.
    EXPECT_TRUE(h.temporaryFiles().empty());
    EXPECT_EQ(h.windows.overlay(), nullptr);
    EXPECT_FALSE(h.state->hasEncodingTask());
}

// The file holds fewer frames than were captured, after a pass over the budget or in the one
// pass (frames merged, or a movie's repeated pictures left out): the notices and announcements
// count the file's frames; analytics keep the captured count.
TEST(RecordingStopFlows, TheUserIsToldTheFramesTheFileHolds) {
    SettingsManager::store().setBoolean(PreferenceKey::analyticsEnabled, true);
    struct Encoding {
        const char* name;
        OutputFormat format;
        std::optional<int64_t> budgetKB;
        // The last entry is the one the user is told: passes that write 291 and then 148 frames
        // are announced as 148.
        std::vector<int> framesWritten; // per pass
        std::size_t passes;
    };
    const Encoding encodings[] = {
        {"over the budget", OutputFormat::gif, 1, {291, 148}, 2},
        {"one pass", OutputFormat::gif, std::nullopt, {7}, 1},
        {"a movie", OutputFormat::mp4, std::nullopt, {7}, 1},
        // One frame is said in the singular, as the notice says it.
        {"one frame", OutputFormat::gif, std::nullopt, {1}, 1},
    };
    struct Row {
        const char* name;
        void (RecordingState::*stop)();
        const char* notice; // "notifyCopied:" or "notifySaved:", none for share
        const char* announcement;
    };
    // Member function pointers let the same body run the three ways of stopping. The fragments are
    // joined below with the format's label and the frame count, as in "GIF saved. 7 frames."
    const Row rows[] = {
        {"copy", &RecordingState::stopRecording, "notifyCopied:", " copied to clipboard. "},
        {"save", &RecordingState::stopAndSaveToFile, "notifySaved:", " saved. "},
        {"share", &RecordingState::stopAndShare, nullptr, " ready to share. "},
    };
    for (const Encoding& encoding : encodings) {
        setCustom(encoding.budgetKB, true);
        SettingsManager::store().setString(PreferenceKey::outputFormat,
                                           std::string(rawValue(encoding.format)));
        const std::string written = std::to_string(encoding.framesWritten.back());
        // The fake services add the format to a notice only when it is not GIF: "notifySaved:7"
        // for a GIF, "notifySaved:7:mp4" for a movie.
        const std::string formatSuffix =
            encoding.format == OutputFormat::gif ? "" : ":" + std::string(rawValue(encoding.format));
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(encoding.name) + ", " + row.name);
            RecordingHarness h;
            h.services.commitInto = makeTempDir("library");
            h.encoders.gifFrames = encoding.framesWritten;
            h.services.saveTo = makeTempDir("saved") / ("out." + std::string(fileExtension(encoding.format)));
            h.toRecording();
            (h.state.get()->*row.stop)();
            h.drain();
            EXPECT_EQ(h.encoders.calls().size(), encoding.passes);
            if (row.notice) {
                EXPECT_TRUE(h.services.called(row.notice + written + formatSuffix))
                    << testing::PrintToString(h.services.calls());
            }
            EXPECT_EQ(h.announcementTexts().back(), std::string(label(encoding.format)) + row.announcement +
                                                        written + (written == "1" ? " frame." : " frames."));
            // The harness captures 10 frames, which differs from each written count, so an
            // analytics event that took the file's count would be caught here.
            for (const std::string& call : h.services.calls())
                if (call.starts_with("analytics:encoding_completed") || call.starts_with("analytics:s")) {
                    EXPECT_NE(call.find("frameCount=10"), std::string::npos) << call;
                }
        }
    }
}

TEST(RecordingStopFlows, SaveMovesTheFileOrKeepsItInTheLibraryWhenCancelled) {
    {
        RecordingHarness h;
        // Setting saveTo stands for a user who picked this path in the dialog; leaving it unset,
        // as in the second half of the test, stands for a cancelled dialog.
        h.services.saveTo = makeTempDir("saved") / "out.gif";
        h.toRecording();
        h.state->stopAndSaveToFile();
        h.drain();
        EXPECT_TRUE(std::filesystem::exists(*h.services.saveTo));
        EXPECT_TRUE(h.services.called("libraryEntry:scoped"));
        EXPECT_TRUE(h.services.called("notifySaved:10"));
        EXPECT_EQ(h.announcementTexts().back(), "GIF saved. 10 frames.");
        EXPECT_FALSE(h.state->isSavingToDisk());
    }
    // A cancelled dialog: the recording goes into the library as a copy's does, and a notice says
    // so; when the library cannot take it, it stays where it was, and a notice says that.
    for (const bool libraryTakesIt : {true, false}) {
        SCOPED_TRACE(libraryTakesIt);
        RecordingHarness h;
        LogCapture log;
        const auto library = makeTempDir("library");
        // With no directory to commit into, the library refuses the file, and the recording must
        // then stay the one temporary file.
        if (libraryTakesIt) h.services.commitInto = library;
        h.toRecording();
        h.state->stopAndSaveToFile();
        h.drain();
        EXPECT_EQ(h.phase(), Phase::idle);
        EXPECT_TRUE(h.services.called("commit"));
        EXPECT_EQ(h.services.called("notifyKept:gif"), libraryTakesIt);
        EXPECT_EQ(h.temporaryFiles().size(), libraryTakesIt ? 0u : 1u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(library), {}), libraryTakesIt ? 1 : 0);
        EXPECT_TRUE(h.services.called("review"));
        EXPECT_FALSE(h.services.called("notifySaved:10"));
        EXPECT_FALSE(h.services.called("thumbnail:kept"));
        EXPECT_TRUE(log.contains("Movlark: GIF save dialog shown (10 frames)"));
        // A cancelled save must not be announced as a success, even though the recording was kept.
        EXPECT_NE(h.announcementTexts().back(), "GIF saved. 10 frames.");
    }
}

// With sharing, the phase is idle while the system's picker is still open, so a second capture can
// start before the first picker reports back. The dismissal therefore has to know which share it
// belongs to.
TEST(RecordingStopFlows, ShareGoesIdleFirstAndOnlyItsOwnDismissalCleansUp) {
    RecordingHarness h;
    h.toRecording();
    h.state->stopAndShare();
    h.drain();
    EXPECT_EQ(h.phase(), Phase::idle);
    EXPECT_TRUE(h.state->hasSharePicker());
    EXPECT_EQ(h.announcementTexts().back(), "GIF ready to share. 10 frames.");
    EXPECT_FALSE(h.services.called("thumbnail:temporary"));

    // A new capture begins while the picker is still open; the late dismissal closes its picker
    // but leaves the new capture alone.
    h.toSelecting();
    // Calls the dismissal of the first share late, when the phase is already selecting. Cleaning
    // up without a check would set the phase to idle and take away the overlay of the new capture.
    h.services.dismissals.at(0)(false);
    EXPECT_TRUE(h.services.called("shareAnchor.close:1"));
    EXPECT_FALSE(h.state->hasSharePicker());
    EXPECT_EQ(h.phase(), Phase::selecting);
    EXPECT_NE(h.windows.overlay(), nullptr);
}

TEST(RecordingStopFlows, ShareDismissedCleansUpOnce) {
    RecordingHarness h;
    h.toRecording();
    h.state->stopAndShare();
    h.drain();
    // Drops the phase changes of the recording itself, so that only those caused by the dismissal
    // are compared.
    h.changes.clear();
    h.services.dismissals.at(0)(false);
    // A picker may report its dismissal twice. The second call has to find nothing left to do: one
    // change to idle and one closed anchor in total.
    h.services.dismissals.at(0)(false);
    EXPECT_EQ(h.changes, (std::vector<Phase>{Phase::idle}));
    EXPECT_EQ(h.services.count("shareAnchor.close"), 1);
}

// The notices and announcements of every stop name the recording's format, not always "GIF".
TEST(RecordingStopFlows, NoticesAndAnnouncementsNameTheFormat) {
    struct Row {
        OutputFormat format;
        void (RecordingState::*stop)();
        const char* notice; // none for share
        const char* announcement;
    };
    // GIF is the one format without a suffix in the notice, so its row checks that a plain
    // "notifyCopied:10" is still produced.
    const Row rows[] = {
        {OutputFormat::webp, &RecordingState::stopRecording, "notifyCopied:10:webp",
         "WebP copied to clipboard. 10 frames."},
        {OutputFormat::mp4, &RecordingState::stopRecording, "notifyCopied:10:mp4",
         "MP4 copied to clipboard. 10 frames."},
        {OutputFormat::apng, &RecordingState::stopAndSaveToFile, "notifySaved:10:apng",
         "APNG saved. 10 frames."},
        {OutputFormat::webp, &RecordingState::stopAndShare, nullptr, "WebP ready to share. 10 frames."},
        {OutputFormat::gif, &RecordingState::stopRecording, "notifyCopied:10",
         "GIF copied to clipboard. 10 frames."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.announcement);
        SettingsManager::store().setString(PreferenceKey::outputFormat, std::string(rawValue(row.format)));
        RecordingHarness h;
        h.services.commitInto = makeTempDir("library");
        h.services.saveTo = makeTempDir("saved") / ("out." + std::string(fileExtension(row.format)));
        h.toRecording();
        (h.state.get()->*row.stop)();
        h.drain();
        if (row.notice) {
            EXPECT_TRUE(h.services.called(row.notice)) << testing::PrintToString(h.services.calls());
        }
        ASSERT_FALSE(h.announcementTexts().empty());
        EXPECT_EQ(h.announcementTexts().back(), row.announcement);
    }
}

// The preview editor takes over from the hand-over that was asked for. A movie cannot go there, so
// with the same preference it goes straight to the save dialog.
TEST(RecordingStopFlows, PreviewTakesImageFormatsButNotVideo) {
    SettingsManager::store().setBoolean(PreferenceKey::showPreviewAfterCapture, true);
    for (OutputFormat format : allOutputFormats) {
        SCOPED_TRACE(rawValue(format));
        SettingsManager::store().setString(PreferenceKey::outputFormat, std::string(rawValue(format)));
        RecordingHarness h;
        h.toRecording();
        h.state->stopAndSaveToFile();
        h.drain();
        bool preview = format != OutputFormat::mp4;
        EXPECT_EQ(h.services.called("preview:10"), preview);
        EXPECT_EQ(h.services.called("save"), !preview);
        if (preview) {
            // The editor works on the file after the flow has ended, so the drain must not delete
            // it.
            EXPECT_TRUE(std::filesystem::exists(h.services.lastPreview));
        }
    }
}

TEST(RecordingStopFlows, FailuresAreReportedAndTheFileDeleted) {
    // The arrange function changes the harness before recording starts, stop picks the flow, and
    // logLines and notification are what that failure must leave behind.
    struct Row {
        const char* name;
        std::function<void(RecordingHarness&)> arrange;
        std::function<void(RecordingState&)> stop;
        std::vector<std::string> logLines;
        std::string notification;
    };
    const std::string gifText =
        "Failed to encode GIF. The recording may have been too short or contained no frames.";
    const std::vector<Row> rows = {
        {"copy, encoder false",
         [](RecordingHarness& h) { h.encoders.failOnPass = 1; },
         [](RecordingState& s) { s.stopRecording(); },
         {"Movlark: Failed to encode GIF (10 frames)"},
         gifText},
        {"save, encoder false",
         [](RecordingHarness& h) { h.encoders.failOnPass = 1; },
         [](RecordingState& s) { s.stopAndSaveToFile(); },
         {"Movlark: Failed to encode GIF for save (10 frames)"},
         gifText},
        {"share, encoder false on pass 2",
         [](RecordingHarness& h) {
             // Failing on pass 2 needs a second pass: 5000 bytes is over the 1 KB budget, so the
             // first pass succeeds but is not accepted.
             setCustom(1, false);
             h.encoders.sizes = {5000};
             h.encoders.failOnPass = 2;
         },
         [](RecordingState& s) { s.stopAndShare(); },
         {"Movlark: Failed to encode GIF for share (10 frames)"},
         gifText},
        {"copy, encoder throws",
         [](RecordingHarness& h) { h.encoders.throwOnPass = 1; },
         [](RecordingState& s) { s.stopRecording(); },
         {"Movlark: encoding error (stopAndCopy): disk on fire"},
         gifText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The share row selects the custom preset; removing it here keeps it from reaching the
        // next row.
        SettingsManager::store().remove(PreferenceKey::qualityPreset);
        RecordingHarness h;
        LogCapture log;
        row.arrange(h);
        h.toRecording();
        row.stop(*h.state);
        h.drain();
        EXPECT_EQ(h.phase(), Phase::idle);
        for (const auto& line : row.logLines)
            EXPECT_TRUE(log.contains(line)) << line;
        // An encoder that returns false and one that throws are logged differently, but the user
        // reads the same text for both.
        EXPECT_TRUE(h.services.called("notifyError:" + row.notification));
        EXPECT_EQ(h.announcer.announcements().back(),
                  (RecordingAnnouncer::Announcement{row.notification, AnnouncementPriority::high}));
        EXPECT_TRUE(h.temporaryFiles().empty());
        EXPECT_EQ(h.services.count("copy:"), 0);
    }
    // A thrown error is also sent to the crash reporter, with the name of the flow and the error's
    // own text.
    RecordingHarness h;
    h.encoders.throwOnPass = 1;
    h.toRecording();
    h.state->stopRecording();
    h.drain();
    EXPECT_TRUE(h.services.called("crash:stopAndCopy encoding:disk on fire"));
}

// The frames being encoded stay kept for the next start until the recording is in the library:
// at the commit they are still there, and they go right after it.
TEST(RecordingStopFlows, TheKeptFramesGoOnlyOnceTheLibraryHoldsTheRecording) {
    RecordingHarness h;
    // Makes the harness keep captured frames on disk, which is what keptForNextStart counts.
    h.framesOnDisk = true;
    h.services.commitInto = makeTempDir("library");
    // Starts at -1, a count that cannot occur, so a commit hook that was not run shows up as a
    // failure below.
    int keptAtCommit = -1;
    // The hook looks at the disk at the moment of the commit. If the frames went earlier, a crash
    // between the two steps would lose the recording.
    h.services.onCommit = [&](const std::filesystem::path&) { keptAtCommit = h.keptForNextStart(); };
    h.toRecording();
    h.state->stopRecording();
    h.drain();
    EXPECT_TRUE(h.services.called("commit"));
    EXPECT_EQ(keptAtCommit, 2) << "the frames and their record went before the library took the recording";
    EXPECT_EQ(h.keptForNextStart(), 0);
}

// An encoding the disk refused (full, over quota, read-only) keeps the frames for the next start,
// as the notice says, and the next start finishes them; any other failure keeps nothing and says
// so in the old words.
TEST(RecordingStopFlows, AnEncodingTheDiskRefusedKeepsTheFramesForTheNextStart) {
    // The error function throws from inside the fake encoder, and kept is the number of files that
    // must remain: 2 when the disk refused the write, 0 otherwise.
    struct Row {
        const char* name;
        std::function<void()> error;
        std::string notice;
        int kept;
    };
    const Row rows[] = {
        {"full disk",
         [] {
             throw std::filesystem::filesystem_error("write",
                                                     std::make_error_code(std::errc::no_space_on_device));
         },
         "The disk is full. Failed to encode the recording. The recorded frames are kept, and Movlark "
         "finishes the "
         "recording into the library when it next starts. Reason: No space left on device.",
         2},
        {"other failure", [] { throw std::runtime_error("disk on fire"); },
         "Failed to encode GIF. The recording may have been too short or contained no frames.", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHarness h;
        h.framesOnDisk = true;
        h.encoders.throwOnPass = 1;
        h.encoders.error = row.error;
        h.toRecording();
        h.state->stopRecording();
        h.drain();
        EXPECT_EQ(h.phase(), Phase::idle);
        EXPECT_TRUE(h.services.called("notifyError:" + row.notice))
            << ::testing::PrintToString(h.services.calls());
        EXPECT_EQ(h.keptForNextStart(), row.kept);

        // Plays the part of the next start: a new set of encoders looks through the same temporary
        // directory, with nothing carried over in memory.
        FakeRecordingEncoders next;
        std::vector<std::filesystem::path> finished;
        // finishPending returns how many recordings it finished and calls the function for each.
        // The caller must release the record once it has the file; that clears what was kept but
        // leaves the finished file, as the checks below show.
        EXPECT_EQ(RecordingRecovery::finishPending(h.temporary, next, {},
                                                   [&](const RecordingRecovery::Finished& done) {
                                                       finished.push_back(done.file);
                                                       RecordingRecovery::release(done.record);
                                                   }),
                  row.kept > 0 ? 1 : 0);
        if (row.kept > 0) {
            ASSERT_EQ(next.calls().size(), 1u);
            EXPECT_EQ(next.calls()[0].frames, 10);
            ASSERT_EQ(finished.size(), 1u);
            EXPECT_TRUE(std::filesystem::exists(finished[0]));
        }
        EXPECT_EQ(h.keptForNextStart(), 0);
    }
}

// The library cannot take a finished recording (the preferences that hold it cannot be written):
// whichever way it was to be handed over, the file and its record stay for the next start, and
// the notice names the disk's trouble first rather than reporting success alone (no "copied"
// notice, no thumbnail that deletes the file as temporary when it goes). The next start hands
// that same file over, not encoded again.
TEST(RecordingStopFlows, ARecordingTheLibraryCannotTakeStaysForTheNextStart) {
    const std::string kept =
        "The recording could not be added to the library. It is kept, and Movlark adds it "
        "to the library when it next starts and can write there.";
    struct Row {
        const char* name;
        void (RecordingState::*stop)();
        std::string cause;
        std::string notice;
    };
    // The notice is put together from the disk's state, the sentence about keeping the file, what
    // did work, and the reason. A copy still says that the clipboard was filled, as that does not
    // depend on the library. The last row has no reason, so just the middle sentence remains.
    const Row rows[] = {
        {"copy, full disk", &RecordingState::stopRecording, "No space left on device",
         "The disk is full. " + kept + " GIF copied to clipboard. Reason: No space left on device."},
        {"copy, read-only disk", &RecordingState::stopRecording, "Read-only file system",
         "The disk is read-only. " + kept + " GIF copied to clipboard. Reason: Read-only file system."},
        {"cancelled save, quota used up", &RecordingState::stopAndSaveToFile, "Disk quota exceeded",
         "Your disk quota is used up. " + kept + " Reason: Disk quota exceeded."},
        {"share, no reason given", &RecordingState::stopAndShare, "", kept},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHarness h;
        h.framesOnDisk = true;
        // Makes the commit fail with this text as its reason.
        h.services.commitFailure = row.cause;
        h.toRecording();
        (h.state.get()->*row.stop)();
        h.drain();
        EXPECT_TRUE(h.services.called("notifyError:" + row.notice))
            << ::testing::PrintToString(h.services.calls());
        EXPECT_EQ(h.services.count("notifyCopied"), 0);
        EXPECT_EQ(h.services.count("thumbnail:"), 0);
        EXPECT_EQ(h.keptForNextStart(), 2);
        std::vector<std::filesystem::path> finished;
        // The temporary directory also holds what was kept for the next start, so the finished
        // recording is picked out by its extension.
        for (const auto& file : h.temporaryFiles())
            if (file.extension() == ".gif") finished.push_back(file);
        ASSERT_EQ(finished.size(), 1u) << "the finished file did not stay";

        FakeRecordingEncoders next;
        std::vector<RecordingRecovery::Finished> handed;
        EXPECT_EQ(RecordingRecovery::finishPending(
                      h.temporary, next, {},
                      [&](const RecordingRecovery::Finished& done) { handed.push_back(done); }),
                  1);
        // The file was already complete when the library refused it, so the next start has to hand
        // over the same path with no encoder call. Encoding again would cost time.
        EXPECT_TRUE(next.calls().empty()) << "encoded again";
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_EQ(handed[0].file, finished[0]);
    }
}

// The preview editor holds the only copy of a recording until it hands it over: what is kept for
// the next start stays until the editor says so, so a kill with the editor open loses nothing.
TEST(RecordingStopFlows, ThePreviewKeepsTheRecordingForTheNextStartUntilItHandsItOver) {
    SettingsManager::store().setBoolean(PreferenceKey::showPreviewAfterCapture, true);
    RecordingHarness h;
    h.framesOnDisk = true;
    h.toRecording();
    h.state->stopRecording();
    h.drain();
    // Removed before the first ASSERT, which would leave the test on failure and let the
    // preference reach later tests.
    SettingsManager::store().remove(PreferenceKey::showPreviewAfterCapture);
    ASSERT_TRUE(h.services.called("preview:10"));
    EXPECT_EQ(h.keptForNextStart(), 2);
    ASSERT_TRUE(h.services.previewHandedOver);
    // Stands for the editor reporting that the recording is now somewhere else. Until this call
    // the kept files are the way back after a kill, so they may not go when the flow itself ends.
    h.services.previewHandedOver();
    EXPECT_EQ(h.keptForNextStart(), 0);
}

TEST(RecordingStopFlows, CancellingEncodingIsQuietAndLeavesNoFile) {
    SettingsManager::store().setBoolean(PreferenceKey::analyticsEnabled, true);
    RecordingHarness h;
    int ready = 0, cancelled = 0;
    // Cancelling with nothing being encoded must do nothing, and in particular must not be counted
    // in analytics.
    h.state->cancelEncoding();
    EXPECT_FALSE(h.services.called("analytics:encoding_cancelled"));
    // Holds the fake encoder inside its call, so that the cancel below surely arrives in the
    // middle of an encoding and not after it.
    h.encoders.hold();
    h.state->beginAppendCapture(
        {OutputFormat::webp, [&](const std::filesystem::path&) { ++ready; }, [&] { ++cancelled; }});
    ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::selecting; }));
    h.windows.overlay()->select({0, 0, 200, 200}, true);
    ASSERT_TRUE(h.settle([&] { return h.recorders.size() == 1 && h.recorders[0]->starts() == 1; }));
    h.state->stopAndShare(); // an append takes the copy flow
    h.encoders.waitForCall();
    EXPECT_EQ(h.encoders.calls()[0].format, OutputFormat::webp);
    // The phase and the cancelled callback change within this call, before the drain. The
    // encoder's late return must then be ignored: no second callback, no error notice and no file.
    h.state->cancelEncoding();
    EXPECT_EQ(h.phase(), Phase::idle);
    EXPECT_EQ(cancelled, 1);
    h.drain();
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(ready, 0);
    EXPECT_TRUE(h.services.called("analytics:encoding_cancelled"));
    EXPECT_EQ(h.services.count("notifyError:"), 0);
    EXPECT_TRUE(h.temporaryFiles().empty());
}

TEST(RecordingStopFlows, AnAppendTakesTheSegmentWhateverTheButton) {
    RecordingHarness h;
    std::filesystem::path segment;
    int cancelled = 0;
    // An append belongs to whoever asked for it: it brings its own format and two callbacks, one
    // for the finished segment and one for a cancel.
    h.state->beginAppendCapture({OutputFormat::apng,
                                 [&](const std::filesystem::path& file) { segment = file; },
                                 [&] { ++cancelled; }});
    ASSERT_TRUE(h.settle([&] { return h.phase() == Phase::selecting; }));
    h.windows.overlay()->select({0, 0, 200, 200}, true);
    h.state->stopAndSaveToFile();
    h.drain();
    // APNG files carry the .png extension. The segment still exists after the drain because the
    // caller of the append now owns it.
    EXPECT_EQ(segment.extension(), ".png");
    EXPECT_TRUE(std::filesystem::exists(segment));
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(h.services.called("save"));
    EXPECT_EQ(h.services.count("copy:"), 0);
}

TEST(RecordingStopFlows, LostFramesAreReportedBeforeTheHandOver) {
    RecordingHarness h;
    h.toRecording();
    // Has to be set before the stop, as the count of lost frames is read while the recording ends.
    h.recorders[0]->lost = 3;
    h.state->stopRecording();
    h.drain();
    auto calls = h.services.calls();
    auto lost = std::find(calls.begin(), calls.end(),
                          "notifyError:Some frames were lost while recording because the disk filled up.");
    auto copied = std::find(calls.begin(), calls.end(), "copy:gif:1000");
    ASSERT_NE(lost, calls.end());
    // Iterators into the same list, so less-than means called earlier: the warning must be out
    // before the copy.
    EXPECT_LT(lost, copied);
}

TEST(RecordingStopFlows, StopsOutsideRecordingDoNothingAndAnnotationsBecomeTheTransform) {
    RecordingHarness h;
    // The harness is still idle here, so a stop must not even cause a phase change.
    for (auto stop :
         {&RecordingState::stopRecording, &RecordingState::stopAndSaveToFile, &RecordingState::stopAndShare})
        (h.state.get()->*stop)();
    EXPECT_TRUE(h.changes.empty());
    h.toRecording();
    // Without annotations there is no transform, which lets the encoder take the frames as they
    // are.
    EXPECT_FALSE(h.state->buildFrameTransform());
    Annotation annotation;
    annotation.startTime = 2.5;
    h.state->annotationStore().append(annotation);
    h.state->stopRecording();
    h.drain();
    ASSERT_EQ(h.encoders.calls().size(), 1u);
    EXPECT_TRUE(h.encoders.calls()[0].hasTransform);
    // The annotations belong to one recording and are cleared at its end, or they would be drawn
    // into the next.
    EXPECT_TRUE(h.state->annotationStore().annotations().empty());
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
