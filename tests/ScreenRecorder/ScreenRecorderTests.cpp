/*
 * Drives a screen recorder by hand, with pictures, grab times, free disk space and write failures
 * all supplied by the tests. A frame goes through the disk check, may be dropped under pressure,
 * and is then compressed and appended to a fake writer whose shared state the tests read. Stopping
 * hands back a frame store and a timeline that must agree on the number of frames. The start tests
 * cover the paths that fail, where the message shown to the user matters as much as the kind of
 * error.
 */
#include "Recording/ScreenRecorder.hpp"

#include "Platform/DisplayProvider.hpp"
#include "Platform/ImageCodec.hpp"

#include "support/FakeFrameWriter.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using test::FakeFrameWriter;

// The recorder's log lines print these amounts as MB, so 900 * kMiB appears as "900 MB".
constexpr uint64_t kMiB = 1'048'576;

// A picture that differs with `seed`, so each ingest counts as a change.
Image picture(int seed) {
    // Seed 1 gives 40 and 199, seed 7 gives 280 % 256 = 24 and 193. Neighbouring seeds always
    // differ, and for seeds from 0 up both values fit in a byte.
    return test::solidBGRA(32, 24, {static_cast<uint8_t>(seed * 40 % 256), 90, static_cast<uint8_t>(200 - seed % 100), 255});
}

// Returns the matching lines in log order, so a test can check the exact text as well as how often
// it was logged.
std::vector<std::string> linesContaining(const test::LogCapture& log, const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

// A recorder on a clock the test moves, with a fake writer installed as a start would.
struct Rig {
    double now = 100;
    // Reads `now` through `this`, so the rig must not be copied or moved while its clock is in
    // use.
    std::shared_ptr<RecordingClock> clock = std::make_shared<RecordingClock>([this] { return now; });
    // Shared with the writers the factory makes, so the counts can still be read after the
    // recorder has let go of a writer. It also spans several writers when a start replaces one.
    std::shared_ptr<FakeFrameWriter::State> writer = std::make_shared<FakeFrameWriter::State>();
    std::optional<uint64_t> freeBytes; // none: the provider has no answer
    int providerCalls = 0;
    // Declared last and therefore destroyed first, while the clock, the writer state and the
    // fields its disk space provider uses still exist.
    ScreenRecorder recorder{clock};

    Rig() {
        // The factory must be in place before prepareFrameStore, which uses it to get the writer.
        recorder.setFrameWriterFactory(FakeFrameWriter::factory(writer));
        recorder.setAvailableDiskSpaceProvider([this] {
            ++providerCalls;
            return freeBytes;
        });
        clock->begin();
        recorder.prepareFrameStore();
    }

    // All the frames share one grab time. Disk checks go by the number of frames, so the clock
    // need not move.
    void ingest(int frames, int seed = 0) {
        for (int i = 0; i < frames; ++i)
            recorder.ingestFrame(picture(seed + i), now);
    }
};

// The cap is in points and is applied before the scale; each side is then rounded down to an even
// number. For 1440 x 900 at scale 2 with cap 900, the factor is 900 / 1440 = 0.625, the height 900
// * 0.625 * 2 = 1125, and the result 1800 x 1124.
TEST(ScreenRecorderDimensions, CapsTheWidthScalesAndMakesEven) {
    struct Row {
        Size points;
        double scale;
        double cap;
        std::pair<int64_t, int64_t> pixels;
    } rows[] = {
        {{1000, 500}, 2, 900, {1800, 900}},   {{301, 201}, 1, 900, {300, 200}},
        {{640.4, 480.7}, 2, 900, {1280, 960}}, {{1440, 900}, 2, 900, {1800, 1124}},
        {{800, 601}, 1, 900, {800, 600}},     {{900, 500}, 2, 900, {1800, 1000}},
        {{2560, 1440}, 2, 1920, {3840, 2160}}, {{1000, 700}, 2, 1920, {2000, 1400}},
        {{300, 4000}, 1, 900, {300, 4000}}, // the cap is on the width only
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.points.width << "x" << row.points.height << " @" << row.scale);
        EXPECT_EQ(ScreenRecorder::captureDimensions(row.points, row.scale, row.cap), row.pixels);
    }
}

TEST(ScreenRecorderStart, AWriterThatCannotBeMadeFailsTheStartWithTheDiskMessage) {
    test::LogCapture log;
    ScreenRecorder recorder;
    // A plain runtime_error carries no system error code, so its text goes to the log only and the
    // user's message ends without a reason.
    recorder.setFrameWriterFactory([]() -> std::unique_ptr<FrameWriting> { throw std::runtime_error("EACCES"); });
    DisplayInfo screen{1, {0, 0, 640, 480}, 640, 640};
    try {
        recorder.start(screen, 30, false);
        FAIL() << "the start succeeded";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error.kind(), RecordingError::Kind::frameStoreUnavailable);
        EXPECT_STREQ(error.what(), "Couldn't create the temporary file for this recording. Check that your disk has "
                                   "free space and try again.");
    }
    EXPECT_EQ(linesContaining(log, "Movlark: could not create the frame store (EACCES)").size(), 1u);
    // Stopping after a failed start still yields a store, an empty one, so callers need not handle
    // a null.
    EXPECT_EQ(recorder.stopAndCollectFrameStore().store->count(), 0);

    // A private folder that cannot be made (a file stands where its folder goes; permission bits
    // would not stop a test run as root): the message ends with the system's reason.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // Building a path from a null pointer is undefined, so the test ends here if the variable is
    // not set.
    ASSERT_TRUE(cache);
    std::filesystem::create_directories(cache);
    // The temporary stream is closed at the end of this statement, so the file is in place before
    // the start below.
    std::ofstream(std::filesystem::path(cache) / "movlark") << "not a folder";
    // No factory is set here, so the start goes through the recorder's own way of making a writer.
    ScreenRecorder blocked;
    try {
        blocked.start(screen, 30, false);
        FAIL() << "the start succeeded";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error.kind(), RecordingError::Kind::frameStoreUnavailable);
        EXPECT_STREQ(error.what(),
                     "Couldn't create the temporary file for this recording. Check that your disk has "
                     "free space and try again. Reason: Not a directory.");
    }
    // Clears the way for later tests that need a folder of this name.
    std::filesystem::remove(std::filesystem::path(cache) / "movlark");
}

// A disk that refuses the frame file is named first; the advice to free space stays where space
// is what is missing, and other reasons keep the plain message.
TEST(ScreenRecorderStart, ADiskThatRefusesTheFrameFileIsNamedFirst) {
    test::LogCapture log;
    const std::string refused = "Couldn't create the temporary file for this recording.";
    struct Row {
        int error;
        std::string expected;
    };
    const Row rows[] = {
        {EROFS, "The disk is read-only. " + refused + " Reason: Read-only file system."},
        {ENOSPC,
         "The disk is full. " + refused + " Free some space and try again. Reason: No space left on device."},
        {EDQUOT, "Your disk quota is used up. " + refused +
                     " Free some space and try again. Reason: Disk quota exceeded."},
        {EIO, refused + " Check that your disk has free space and try again. Reason: Input/output error."},
    };
    DisplayInfo screen{1, {0, 0, 640, 480}, 640, 640};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        ScreenRecorder recorder;
        recorder.setFrameWriterFactory([&row]() -> std::unique_ptr<FrameWriting> {
            // Unlike a runtime_error, this carries an error code, from which the message takes
            // both its opening and its closing reason.
            throw std::filesystem::filesystem_error("create",
                                                    std::error_code(row.error, std::generic_category()));
        });
        try {
            recorder.start(screen, 30, false);
            // Not fatal, so the remaining rows still run.
            ADD_FAILURE() << "the start succeeded";
        } catch (const RecordingError& error) {
            // One side is a std::string, so this compares the text and not the pointers.
            EXPECT_EQ(error.what(), row.expected);
        }
    }
}

// A display list with no display matching the screen and no main display.
class FixedDisplays : public DisplayProvider {
public:
    std::vector<DisplayInfo> displays;
    std::optional<uint32_t> mainID;
    std::vector<DisplayInfo> activeDisplays() override { return displays; }
    std::optional<uint32_t> mainDisplayID() override { return mainID; }
};

TEST(ScreenRecorderStart, NoMatchingDisplayFailsAndAStartResetsTheCounters) {
    auto displays = std::make_shared<FixedDisplays>();
    // The only display has id 7 and the screen asked for has id 1, so nothing matches.
    displays->displays = {{7, {1920, 0, 1280, 800}, 1280, 1280}};
    ScopedDisplayProvider scoped(displays);
    Rig rig;
    // The one frame below meets both troubles: 900 MiB marks the disk as constrained, and its
    // append fails and counts as lost. That leaves state for the start to reset.
    rig.writer->appendsToFail = 1;
    rig.freeBytes = 900 * kMiB;
    rig.ingest(1);
    EXPECT_EQ(rig.recorder.lostFrames(), 1);

    const DisplayInfo screen{1, {0, 0, 640, 480}, 640, 640};
    try {
        rig.recorder.start(Rect{0, 0, 100, 100}, screen, 30, false);
        FAIL() << "the start succeeded";
    } catch (const RecordingError& error) {
        EXPECT_EQ(error.kind(), RecordingError::Kind::noDisplay);
        EXPECT_STREQ(error.what(), "Couldn't find a display to record.");
    }
    // The start prepared a new writer (the old one is discarded) and reset the counters and the
    // disk flag: the next frame is checked again (count 0) and written (not constrained).
    EXPECT_EQ(rig.writer->discards, 1);
    EXPECT_EQ(rig.recorder.lostFrames(), 0);
    rig.freeBytes = 2048 * kMiB;
    const int callsBefore = rig.providerCalls;
    rig.ingest(2);
    EXPECT_EQ(rig.providerCalls, callsBefore + 1);
    // Both blobs come from after the start, as the append before it failed. A leftover constrained
    // flag or frame count would show up here or in the provider calls above.
    EXPECT_EQ(rig.writer->blobs.size(), 2u);
}

TEST(ScreenRecorderDisk, LowSpaceDropsEveryOtherFrameAndCriticalSpaceRaisesTheFlagOnce) {
    struct Row {
        const char* name;
        std::optional<uint64_t> free;
        int frames;
        std::size_t written;
        bool critical;
        std::vector<std::string> lines;
    } rows[] = {
        {"plenty", 5000 * kMiB, 7, 7, false, {}},
        {"900 MiB: the first frame is written, then every other", 900 * kMiB, 7, 4, false,
         {"Movlark: Disk pressure detected (900 MB free), dropping every other frame"}},
        {"200 MiB: both flags and both lines once, over three checks", 200 * kMiB, 130, 66, true,
         {"Movlark: Disk pressure detected (200 MB free), dropping every other frame",
          "Movlark: Disk critically low (200 MB free), stopping the recording"}},
        {"no answer changes nothing", std::nullopt, 130, 130, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        Rig rig;
        rig.freeBytes = row.free;
        rig.ingest(row.frames);
        // The frame that finds the pressure is written, and the alternation after it begins with a
        // write: written, written, dropped, written, dropped. So 7 frames give 1 + 3 = 4 blobs,
        // and 130 give 1 + 65 = 66.
        EXPECT_EQ(rig.writer->blobs.size(), row.written);
        EXPECT_EQ(rig.recorder.isDiskCritical(), row.critical);
        // The shared prefix catches both messages, and comparing the whole list also fails on a
        // repeated line or a wrong order.
        EXPECT_EQ(linesContaining(log, "Movlark: Disk"), row.lines);
        // Rounds up, as the checks fall on frames 1, 61, 121 and so on: 7 frames make 1 call and
        // 130 make 3. Dropped frames count too, otherwise 66 written frames would give only 2.
        EXPECT_EQ(rig.providerCalls, (row.frames + 59) / 60);
    }
}

TEST(ScreenRecorderDisk, SpaceIsCheckedOnTheFirstAndEverySixtiethFrameOnly) {
    test::LogCapture log;
    Rig rig;
    int fed = 0;
    // Replaces the rig's provider. Space falls once 70 frames have been fed, between the checks on
    // the 61st and the 121st frame, so the drop must go unnoticed until the later one.
    rig.recorder.setAvailableDiskSpaceProvider(
        [&]() -> std::optional<uint64_t> { return fed >= 70 ? 900 * kMiB : 5000 * kMiB; });
    for (; fed < 120; ++fed)
        rig.recorder.ingestFrame(picture(fed), rig.now);
    EXPECT_TRUE(linesContaining(log, "Disk pressure").empty());
    EXPECT_EQ(rig.writer->blobs.size(), 120u);
    for (; fed < 124; ++fed) // the 121st frame finds the pressure; of the next three the 2nd is dropped
        rig.recorder.ingestFrame(picture(fed), rig.now);
    EXPECT_EQ(linesContaining(log, "Disk pressure").size(), 1u);
    EXPECT_EQ(rig.writer->blobs.size(), 123u);
}

TEST(ScreenRecorderChanges, IdenticalFramesAreWrittenButDoNotMoveTheChangeTime) {
    Rig rig;
    rig.recorder.ingestFrame(picture(1), rig.now);
    rig.now += 5;
    rig.recorder.ingestFrame(picture(1), rig.now);
    EXPECT_EQ(rig.writer->blobs.size(), 2u);
    // The second picture equals the first, so the last change is still the one at 100: 105 - 100 =
    // 5.
    EXPECT_DOUBLE_EQ(rig.recorder.secondsSinceLastChange(), 5);
    rig.recorder.ingestFrame(picture(2), rig.now);
    EXPECT_DOUBLE_EQ(rig.recorder.secondsSinceLastChange(), 0);
}

// Goes through deliverFrame, which ignores frames during a pause; the other tests call ingestFrame
// directly.
TEST(ScreenRecorderChanges, PausedFramesAreIgnoredAndResumeRestartsTheChangeClock) {
    Rig rig;
    // Ample space, so a missing blob cannot be blamed on disk pressure.
    rig.freeBytes = 5000 * kMiB;
    rig.recorder.deliverFrame(picture(1), rig.now);
    rig.recorder.pause();
    rig.now += 10;
    rig.recorder.deliverFrame(picture(2), rig.now);
    EXPECT_EQ(rig.writer->blobs.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.recorder.secondsSinceLastChange(), 10);
    rig.now += 2;
    rig.recorder.resume();
    // Without the restart this would read 12, and the time spent paused would count as time
    // without a change.
    EXPECT_DOUBLE_EQ(rig.recorder.secondsSinceLastChange(), 0);
    // The paused frame was not ingested: the next one is the 2nd, no disk check.
    rig.recorder.deliverFrame(picture(3), rig.now);
    EXPECT_EQ(rig.providerCalls, 1);
    EXPECT_EQ(rig.writer->blobs.size(), 2u);
}

// Each blob's start is its grab time on the recording clock, pauses left out; the end is the
// clock at the stop.
TEST(ScreenRecorderTimeline, BlobsCarryTheirCaptureTimesWithoutPauses) {
    Rig rig; // the clock began at 100
    rig.recorder.ingestFrame(picture(1), 100.5);
    rig.now = 102;
    rig.recorder.pause();
    rig.now = 105;
    rig.recorder.resume();
    rig.recorder.ingestFrame(picture(2), 105.5);
    rig.recorder.ingestFrame(picture(3), 101.0); // a late grab time keeps the order
    rig.now = 107;
    const ScreenRecorder::Recording recording = rig.recorder.stopAndCollectFrameStore();
    EXPECT_EQ(recording.store->count(), 3);
    // The first start is 100.5 - 100 = 0.5. The pause from 102 to 105 takes off 3, so 105.5 gives
    // 2.5. The late grab at 101.0 would give 1.0, but is raised to the previous start so that the
    // times never run backwards.
    EXPECT_EQ(recording.timeline.starts(), (std::vector<double>{0.5, 2.5, 2.5}));
    // The stop is at 107, less the start at 100 and the 3 seconds of pause.
    EXPECT_DOUBLE_EQ(recording.timeline.end(), 4);
}

TEST(ScreenRecorderStop, FailedAppendsAreLoggedOnceAndCountedAtTheStop) {
    test::LogCapture log;
    Rig rig;
    // The first three of the five appends fail and the last two succeed, so the recorder must go
    // on writing after a failure.
    rig.writer->appendsToFail = 3;
    rig.ingest(5);
    EXPECT_EQ(linesContaining(log, "Movlark: frame write failed (No space left on device); frames are being lost").size(),
              1u);
    const ScreenRecorder::Recording recording = rig.recorder.stopAndCollectFrameStore();
    EXPECT_EQ(linesContaining(log, "Movlark: 3 frame(s) were lost to frame-store write failures").size(), 1u);
    EXPECT_EQ(rig.recorder.lostFrames(), 3);
    // Lost frames have no times: the timeline matches the store.
    EXPECT_EQ(recording.store->count(), 2);
    // A time is kept only for a stored frame. Otherwise each later frame would be paired with the
    // time of a lost one.
    EXPECT_EQ(recording.timeline.count(), 2);
}

TEST(ScreenRecorderStop, EmptyStoresForNoWriterASecondStopAndAFailedFinalize) {
    {
        SCOPED_TRACE("never started");
        ScreenRecorder recorder;
        const auto recording = recorder.stopAndCollectFrameStore();
        ASSERT_TRUE(recording.store);
        EXPECT_EQ(recording.store->count(), 0);
    }
    {
        SCOPED_TRACE("stopped twice");
        Rig rig;
        rig.ingest(2);
        EXPECT_EQ(rig.recorder.stopAndCollectFrameStore().store->count(), 2);
        // The first stop took the writer, so the second returns a new empty store and does not
        // finalize again.
        EXPECT_EQ(rig.recorder.stopAndCollectFrameStore().store->count(), 0);
        EXPECT_EQ(rig.writer->finalizes, 1);
    }
    {
        SCOPED_TRACE("finalize fails");
        test::LogCapture log;
        Rig rig;
        rig.writer->failFinalize = true;
        rig.ingest(2);
        const auto recording = rig.recorder.stopAndCollectFrameStore();
        EXPECT_EQ(recording.store->count(), 0);
        // The two frames had been appended with their times, so the timeline has to be emptied
        // along with the store.
        EXPECT_EQ(recording.timeline.count(), 0);
        EXPECT_EQ(rig.writer->discards, 1);
        EXPECT_EQ(linesContaining(log, "Movlark: frame store finalize failed (close failed), discarding temp file").size(),
                  1u);
    }
}

// Nobody else can reach a writer the recorder still holds: dropping the recorder deletes its file.
TEST(ScreenRecorderStop, ARecorderDroppedWithoutAStopDiscardsItsWriter) {
    // Lives outside the inner scope, so the counts can be read after the recorder has been
    // destroyed at its closing brace.
    auto state = std::make_shared<FakeFrameWriter::State>();
    {
        ScreenRecorder recorder;
        recorder.setFrameWriterFactory(FakeFrameWriter::factory(state));
        recorder.prepareFrameStore();
        recorder.ingestFrame(picture(1), 0);
    }
    EXPECT_EQ(state->discards, 1);
    // The file is thrown away, not finished as if it were a complete recording.
    EXPECT_EQ(state->finalizes, 0);
}

TEST(ScreenRecorderCompress, WritesAJPEGAndFreeSpaceIsReadFromThePrivateFolder) {
    const auto jpeg = ScreenRecorder::compress(picture(1), 0.85);
    ASSERT_TRUE(jpeg);
    // Fatal, because the next two lines read the first two bytes, which in a JPEG are the start
    // marker FF D8.
    ASSERT_GE(jpeg->size(), 2u);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    // An empty image gives no blob at all, not an empty one.
    EXPECT_FALSE(ScreenRecorder::compress(Image(), 0.85));
    // This asks the real file system, so the test can only expect an answer above zero.
    const auto free = ScreenRecorder::availableDiskSpace();
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
}

} // namespace
} // namespace movlark
