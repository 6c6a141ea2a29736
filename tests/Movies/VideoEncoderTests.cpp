/*
 * Checks VideoEncoder's timing, progress, audio handling, error texts and clean-up without writing
 * real movies. The environment gives the encoder a fake writer and a clock that tests control; the
 * script tells the writer how to behave, and the shared log records what reached it. A test fills
 * the script, encodes, then reads the log, the progress list and the folder. Log, progress and
 * script outlive a single call, so a test with several runs resets what it is going to check. The
 * later tests take encoded stills from a store that can fail at a chosen read.
 */
#include "Encoding/VideoEncoder.hpp"

#include "Audio/SyntheticAudioGenerator.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Encoding/CompressedFrameStoreError.hpp"
#include "FakeMediaWriter.hpp"
#include "Platform/ImageCodec.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>

namespace movlark {
namespace MOVLARK_UNITY_ID {

// Opaque single-colour picture. Tests that need pictures the encoder can tell apart vary only the
// blue value.
Image solid(int width, int height, uint8_t blue = 40) {
    return test::solidBGRA(width, height, {blue, 80, 120, 255});
}

// Files in `folder` other than `keep`.
std::vector<std::string> strayFiles(const std::filesystem::path& folder, const std::string& keep) {
    // An empty result after an encode shows that no partial file was left beside the destination.
    std::vector<std::string> names = test::fileNames(folder);
    std::erase(names, keep);
    return names;
}

// Tone in buffers of 4800 samples, 0.1 s each at 48000 a second. The start may be negative, which
// gives buffers that lie before the movie begins.
AudioTrack toneAt(double startSeconds, double seconds) {
    return SyntheticAudioGenerator::sine(440, seconds, AudioFormat{}, 4800,
                                         MediaTime::fromSeconds(startSeconds, 48000));
}

// An encoder environment over the fake writer and a clock that only moves when slept on.
class VideoEncoderFake : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::makeTempDir("movies");
        destination = folder / "out.mp4";
        // Script and log are looked up when a writer is made, not when the environment is set up.
        // Assigning a new log before an encode is therefore enough to record that run on its own.
        environment.makeWriter = [this](const std::filesystem::path& file,
                                        const VideoWriterSettings& settings) {
            ++writersMade;
            return std::make_unique<test::FakeMediaWriter>(file, settings, script, log);
        };
        environment.uptime = [this] { return now; };
        // Sleeping only moves the clock forward, so a wait of 30 s is over at once while the
        // encoder still measures 30 s.
        environment.sleep = [this](double seconds) {
            now += seconds;
            ++sleeps;
        };
    }

    bool encode(const std::vector<ProcessedFrame>& frames, int fps,
                const std::vector<AudioTrack>& audio = {}) {
        // Progress calls are appended and not cleared here; a test that encodes more than once has
        // to empty the list itself.
        return VideoEncoder::encode(
            frames, fps, audio, destination,
            [this](int done, int total) { progress.emplace_back(done, total); }, environment);
    }

    // Puts a recognisable older movie in place. Reading the same word afterwards proves that a
    // failed encode did not replace it.
    void writeExistingDestination() { std::ofstream(destination) << "earlier"; }

    std::filesystem::path folder, destination;
    test::FakeWriterScript script;
    // Shared with the writer, so the records can still be read after the encoder has destroyed it.
    std::shared_ptr<test::FakeWriterLog> log = std::make_shared<test::FakeWriterLog>();
    VideoEncoder::Environment environment;
    // Tests compare differences, so the starting value does not matter.
    double now = 1000;
    int sleeps = 0;
    int writersMade = 0;
    std::vector<std::pair<int, int>> progress;
};

TEST_F(VideoEncoderFake, TimesEachFrameByItsDelayAndClosesWithTheLastPicture) {
    struct Row {
        const char* name;
        std::vector<double> delays;
        int fps;
        std::vector<int64_t> times; // 1/600 s, the closing frame last
        // The rate expected in the bit rate, width * height * 4 * rate. For an fps of 0 it is 1.
        int64_t bitRateRate;
    };
    // In the third row the delays 0.1, 0.25 and 0.05 start pictures at 0, 0.1 and 0.35 s and close
    // at 0.4 s, giving ticks 0, 60, 210 and 240. In the second, 0, -1 and NaN each become 1 /
    // max(0, 1) = 1 s, or 600 ticks.
    const Row rows[] = {
        {"one frame of half a second", {0.5}, 30, {0, 300}, 30},
        {"delays that are not positive take 1 / max(fps, 1)",
         {0, -1, std::nan("")},
         0,
         {0, 600, 1200, 1800},
         1},
        {"own delays win over fps", {0.1, 0.25, 0.05}, 10, {0, 60, 210, 240}, 10},
        {"thirtieths round to the 600 timescale", {1.0 / 30, 1.0 / 30, 1.0 / 30}, 30, {0, 20, 40, 60}, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log = std::make_shared<test::FakeWriterLog>();
        progress.clear();
        std::vector<ProcessedFrame> frames;
        for (double delay : row.delays)
            frames.push_back({solid(64, 48), delay, std::nullopt});
        ASSERT_TRUE(encode(frames, row.fps));
        EXPECT_EQ(log->videoTimes, row.times);
        // The closing frame is the last picture again, sharing its storage. It gives that picture
        // its length, since a picture lasts until the next one starts.
        EXPECT_TRUE(log->videoImages.back().sharesStorageWith(frames.back().image)) << "closing frame";
        EXPECT_EQ(log->settings.averageBitRate, int64_t{64} * 48 * 4 * row.bitRateRate);
        EXPECT_EQ(log->sessionStart, MediaTime::zero());
        EXPECT_EQ(log->sessionEnd, MediaTime(row.times.back(), 600));
        EXPECT_TRUE(log->videoFinished);
        // One call for each input frame; the closing frame adds none. Three delays thus give four
        // times but three calls.
        EXPECT_EQ(progress.size(), row.delays.size());
        EXPECT_EQ(progress.back(),
                  std::make_pair(static_cast<int>(row.delays.size()), static_cast<int>(row.delays.size())));
        EXPECT_EQ(test::readFileText(destination), "complete");
        EXPECT_TRUE(strayFiles(folder, "out.mp4").empty());
    }
}

TEST_F(VideoEncoderFake, AFrameStartingOnAnEarlierTickMovesToTheNextFreeOne) {
    // Every picture needs a tick of its own on the 1/600 s time line. A start that rounds onto
    // an earlier picture's tick moves to the next free one; the frames after it keep their own
    // times, and every frame reports progress.
    struct Row {
        const char* name;
        std::vector<double> delays;
        std::vector<int64_t> times; // 1/600 s, the closing frame last
    };
    // The first row's 0.0004 s is 0.24 tick, which rounds to the occupied tick 0, so the second
    // picture moves to 1. The third starts at 0.1004 s, tick 60, as if nothing had moved. In the
    // second row the eleventh picture would fall on tick 3 and is pushed to 10, yet the movie
    // closes at 0.105 s, tick 63.
    const Row rows[] = {
        {"a tiny first delay", {0.0004, 0.1, 0.1, 0.1}, {0, 1, 60, 120, 180}},
        {"ten tiny delays, then a normal one",
         {0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.1},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 63}},
        {"a tiny delay in the middle", {0.05, 0.0001, 0.05}, {0, 30, 31, 60}},
        {"a tiny last delay moves the closing frame", {0.1, 0.0004}, {0, 60, 61}},
        {"one frame of a tiny delay", {0.0004}, {0, 1}},
        {"normal delays stay where they are", {0.1, 0.1, 0.1}, {0, 60, 120, 180}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log = std::make_shared<test::FakeWriterLog>();
        progress.clear();
        std::vector<ProcessedFrame> frames;
        for (double delay : row.delays)
            frames.push_back({solid(16, 16), delay, std::nullopt});
        ASSERT_TRUE(encode(frames, 10));
        EXPECT_EQ(log->videoTimes, row.times);
        // The end follows the closing frame even when that was moved: delays of 0.1 and 0.0004 s
        // end at tick 61, not 60. Otherwise the last picture would have no length.
        EXPECT_EQ(log->sessionEnd, MediaTime(row.times.back(), 600))
            << "the movie ends with the closing frame";
        const int total = static_cast<int>(frames.size());
        ASSERT_EQ(progress.size(), frames.size());
        for (int k = 0; k < total; ++k)
            EXPECT_EQ(progress[static_cast<std::size_t>(k)], std::make_pair(k + 1, total));
    }
}

TEST_F(VideoEncoderFake, UndrawablePicturesTakeNoTimeButReportProgress) {
    // The empty picture's 0.1 s is left out, so the third frame starts at tick 60, not 120, and
    // its 0.2 s closes the movie at 180.
    const std::vector<ProcessedFrame> frames = {
        {solid(8, 8), 0.1, std::nullopt}, {Image(), 0.1, std::nullopt}, {solid(8, 8), 0.2, std::nullopt}};
    ASSERT_TRUE(encode(frames, 10));
    EXPECT_EQ(log->videoTimes, (std::vector<int64_t>{0, 60, 180}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(VideoEncoderFake, AFrameTheWriterRefusesFailsTheEncode) {
    // The writer refuses without failing: nothing may be dropped silently.
    struct Row {
        const char* name;
        // Number of pictures the writer accepts before it refuses. With two frames of 0.1 s, 1
        // hits the second frame at 0.1 s and 2 hits the closing frame at 0.2 s.
        int refuseAfter;
        std::string description;
    };
    const Row rows[] = {
        {"a frame", 1,
         "Video writer refused the frame at 0.100s (frameRefused). The partial file was removed."},
        {"the closing frame", 2,
         "Video writer refused the frame at 0.200s (frameRefused). The partial file was removed."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        script.refuseVideoAfter = row.refuseAfter;
        log = std::make_shared<test::FakeWriterLog>();
        writeExistingDestination();
        try {
            encode({{solid(8, 8), 0.1, std::nullopt}, {solid(8, 8), 0.1, std::nullopt}}, 10);
            ADD_FAILURE() << "no error";
        } catch (const VideoEncoderError& error) {
            EXPECT_EQ(error.kind(), VideoEncoderError::Kind::frameRefused);
            EXPECT_NEAR(error.seconds(), 0.1 * row.refuseAfter, 1e-9);
            EXPECT_EQ(error.description(), row.description);
        }
        // The writer has to be cancelled and its partial file removed, while the older movie at
        // the destination stays as it was.
        EXPECT_TRUE(log->cancelled);
        EXPECT_EQ(test::readFileText(destination), "earlier");
        EXPECT_TRUE(strayFiles(folder, "out.mp4").empty());
    }
}

TEST_F(VideoEncoderFake, NothingToWriteReturnsFalseWithoutTouchingTheDestination) {
    writeExistingDestination();
    EXPECT_FALSE(encode({}, 30));
    // With no frames the encoder returns before it creates a writer.
    EXPECT_EQ(writersMade, 0);

    // A writer that declines to start without entering a failed state gives false. The failing
    // start in the next test throws instead.
    script.refuseStart = true;
    EXPECT_FALSE(encode({{solid(8, 8), 0.1, std::nullopt}}, 10));
    EXPECT_EQ(writersMade, 1);

    script.refuseStart = false;
    script.finishStatus = MediaWriter::Status::cancelled; // finished, neither completed nor failed
    EXPECT_FALSE(encode({{solid(8, 8), 0.1, std::nullopt}}, 10));

    EXPECT_EQ(test::readFileText(destination), "earlier");
    EXPECT_TRUE(strayFiles(folder, "out.mp4").empty());
}

TEST_F(VideoEncoderFake, FailuresRemoveThePartialFileAndKeepAnEarlierOne) {
    struct Row {
        const char* name;
        std::function<void(test::FakeWriterScript&)> setUp;
        std::string description;
        bool cancels; // the writer had started and is cancelled on the way out
    };
    // The rows cover each stage: start, picture append, finish, and waiting for an input. A writer
    // that never started or has already been finished is not cancelled, so those two rows expect
    // false.
    const Row rows[] = {
        {"video append fails",
         [](auto& s) {
             s.refuseVideoAfter = 1;
             s.failOnRefusal = true;
         },
         "Video writer failed (writerFailed, FakeDomain -11800): The operation could not be completed. The "
         "partial "
         "file was removed.",
         true},
        {"failed without an error object",
         [](auto& s) {
             s.refuseVideoAfter = 0;
             s.failOnRefusal = true;
             s.failWithoutError = true;
         },
         "Video writer failed (writerFailed,  0): AVAssetWriter reported no error The partial file was "
         "removed.",
         true},
        {"start fails", [](auto& s) { s.failOnStart = true; },
         "Video writer failed (writerFailed, FakeDomain -11800): The operation could not be completed. The "
         "partial "
         "file was removed.",
         false},
        {"finish fails", [](auto& s) { s.finishStatus = MediaWriter::Status::failed; },
         "Video writer failed (writerFailed, FakeDomain -12): The disk is full. The partial file was "
         "removed.",
         false},
        {"input never ready", [](auto& s) { s.videoNeverReady = true; },
         "Video writer stalled: an input stayed not-ready for 30s (writerStalled). The partial file was "
         "removed.",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Back to defaults first, so that one row's switches do not carry over into the next.
        script = {};
        row.setUp(script);
        log = std::make_shared<test::FakeWriterLog>();
        writeExistingDestination();
        // The clock runs on from row to row, so the stall is measured from here.
        const double started = now;
        try {
            encode({{solid(8, 8), 0.1, std::nullopt}, {solid(8, 8), 0.1, std::nullopt}}, 10);
            ADD_FAILURE() << "no error";
        } catch (const VideoEncoderError& error) {
            EXPECT_EQ(error.description(), row.description);
        }
        EXPECT_EQ(log->cancelled, row.cancels);
        EXPECT_EQ(test::readFileText(destination), "earlier");
        EXPECT_TRUE(strayFiles(folder, "out.mp4").empty());
        if (script.videoNeverReady) {
            // Waiting 30 s in steps of 5 ms takes about 6000 sleeps. The upper limit allows two
            // extra steps, as the summed clock is not exact, and the count is checked loosely for
            // the same reason.
            EXPECT_GE(now - started, 30.0);
            EXPECT_LT(now - started, 30.01);
            EXPECT_GT(sleeps, 5000) << "polls every 5 ms";
        }
    }
    EXPECT_EQ(VideoEncoderError::writerStalled(30), VideoEncoderError::writerStalled(30));
    // The number follows 52 characters of fixed text. It is printed in whole seconds, so 29.5
    // reads as 30.
    EXPECT_EQ(VideoEncoderError::writerStalled(29.5).description().substr(52, 3), "30s");
}

TEST_F(VideoEncoderFake, CancellationStopsBeforeTheNextFrameAndLeavesNoFile) {
    writeExistingDestination();
    std::stop_source stop;
    CurrentTask::Scope scope(stop.get_token());
    std::vector<ProcessedFrame> frames(5, ProcessedFrame{solid(8, 8), 0.1, std::nullopt});
    // Calls the encoder directly because the fixture's helper has its own progress callback, and
    // here the callback must request the stop.
    EXPECT_THROW(VideoEncoder::encode(
                     frames, 10, {}, destination,
                     [&](int done, int) {
                         if (done == 2) stop.request_stop();
                     },
                     environment),
                 CancellationError);
    // Two of five pictures were written, and no closing frame followed: a cancelled movie is
    // dropped, not finished early.
    EXPECT_EQ(log->videoTimes.size(), 2u);
    EXPECT_TRUE(log->cancelled);
    EXPECT_EQ(test::readFileText(destination), "earlier");
    EXPECT_TRUE(strayFiles(folder, "out.mp4").empty());
}

TEST_F(VideoEncoderFake, AudioTracksPairWithInputsAndLengthenTheMovie) {
    const std::vector<ProcessedFrame> frames = {{solid(8, 8), 0.5, std::nullopt}};
    AudioTrack early = toneAt(-0.2, 0.3); // buffers of 0.1 s at -0.2, -0.1, 0.0
    AudioTrack late = toneAt(0.0, 1.25);
    ASSERT_TRUE(encode(frames, 10, {early, {}, late}));
    // Fatal, because the lines below index both entries. The empty track in the middle is passed
    // over, so the second input belongs to the third track.
    ASSERT_EQ(log->audioTimes.size(), 2u) << "the empty track gets no input";
    EXPECT_EQ(log->audioTimes[0], (std::vector<int64_t>{0})) << "buffers before zero are skipped";
    EXPECT_EQ(log->audioTimes[1].size(), late.size());
    EXPECT_EQ(log->audioFinished, (std::vector<bool>{true, true}));
    // The late track ends at 1.25 s, and 1.25 * 600 = 750 ticks. The session takes the later of
    // the video's and the audio's end.
    EXPECT_EQ(log->sessionEnd, MediaTime(750, 600)) << "the audio's end, past the video's 0.5 s";

    // Fewer inputs than tracks: the extra tracks are not written.
    log = std::make_shared<test::FakeWriterLog>();
    // Only the first track gets an input. The session still ends at 1.25 s, which comes from the
    // second track that was not written.
    script.maxAudioInputs = 1;
    ASSERT_TRUE(encode(frames, 10, {early, late}));
    EXPECT_EQ(log->audioTimes.size(), 1u);
    EXPECT_EQ(log->sessionEnd, MediaTime(750, 600)) << "the end still counts every track";

    // A refused buffer without a failure drops the rest of its track only.
    log = std::make_shared<test::FakeWriterLog>();
    // Raised again so that both tracks get an input; the limit of 1 from the run before would hide
    // the second.
    script.maxAudioInputs = 8;
    // Counted for each input separately: both tracks keep two buffers and are still finished.
    // Unlike a refused picture, a refused buffer does not make the encode throw.
    script.refuseAudioAfter = 2;
    ASSERT_TRUE(encode(frames, 10, {late, late}));
    EXPECT_EQ(log->audioTimes[0].size(), 2u);
    EXPECT_EQ(log->audioTimes[1].size(), 2u);
    EXPECT_EQ(log->audioFinished, (std::vector<bool>{true, true}));
}

// ---- the recording's path: encoded stills in a frame store ----

std::vector<uint8_t> jpeg(const Image& image) {
    return ImageCodec::encodeJPEG(image, 0.9).value();
}

// Bytes that do not decode as a picture, used for damaged stills.
const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};

// Blobs in memory, one of which can fail (or turn to junk) on a chosen read: the keep pass reads
// every blob once, the write pass each kept blob again, the first kept one once more in between.
class ScriptedStore final : public CompressedFrameStore {
public:
    explicit ScriptedStore(std::vector<std::vector<uint8_t>> blobs) : blobs_(std::move(blobs)) {}

    int64_t count() const override { return static_cast<int64_t>(blobs_.size()); }
    // Counts the read, runs the hook, then decides between failure and the stored bytes. The hook
    // comes first, so a test can request a stop on exactly the read it names. The switches are
    // read without the lock and must be set before encoding starts.
    std::vector<uint8_t> data(int64_t index) const override {
        // Blobs are read ahead from several threads at once.
        int read = 0;
        {
            // Guards the counter only. The hook and the copy of the bytes run outside it, so reads
            // overlap as with a real store, and a hook may be called from several threads.
            const std::lock_guard lock(mutex_);
            read = ++reads_[index];
        }
        if (onRead) onRead(index, read);
        if (index == failIndex && read == failOnRead) {
            if (junkInstead) return junk;
            throw CompressedFrameStoreError::indexOutOfRange();
        }
        return blobs_.at(static_cast<std::size_t>(index));
    }

    // Indices start at 0, so -1 matches no blob and the store never fails.
    int64_t failIndex = -1;
    int failOnRead = 0; // 1-based
    bool junkInstead = false;
    std::function<void(int64_t index, int read)> onRead;

private:
    std::vector<std::vector<uint8_t>> blobs_;
    // Mutable because data() is const yet has to count its reads.
    mutable std::mutex mutex_;
    mutable std::map<int64_t, int> reads_;
};

class VideoEncoderCompressed : public VideoEncoderFake {
protected:
    bool encodeStore(const CompressedFrameStore& store, int fps, bool deduplicate,
                     const VideoEncoder::FrameTransform& transform = {}) {
        return VideoEncoder::encodeCompressed(
            store, fps, deduplicate, destination, {},
            [this](int done, int total) { progress.emplace_back(done, total); }, transform, environment);
    }
};

TEST_F(VideoEncoderCompressed, RepeatedFramesMergeOnlyWhenDeduplicating) {
    const std::vector<std::vector<uint8_t>> tenSame(10, jpeg(solid(64, 48)));
    struct Row {
        bool deduplicate;
        std::vector<int64_t> times; // 1/600 s, the closing frame last
        std::size_t progressCalls;
    };
    // Ten equal stills at 10 fps last one second either way. Merged, they become one picture from
    // 0 to tick 600 with a single progress call; kept apart, they give ten pictures 60 ticks apart
    // plus the closing frame.
    const Row rows[] = {
        {true, {0, 600}, 1},
        {false, {0, 60, 120, 180, 240, 300, 360, 420, 480, 540, 600}, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.deduplicate ? "deduplicating" : "keeping every frame");
        log = std::make_shared<test::FakeWriterLog>();
        progress.clear();
        // Passes the blobs as a plain list rather than through a store, so this form of the call
        // is exercised as well.
        ASSERT_TRUE(VideoEncoder::encodeCompressed(
            tenSame, 10, row.deduplicate, destination, {},
            [this](int done, int total) { progress.emplace_back(done, total); }, {}, environment));
        EXPECT_EQ(log->videoTimes, row.times);
        ASSERT_EQ(progress.size(), row.progressCalls);
        const int total = static_cast<int>(row.progressCalls);
        for (int k = 0; k < total; ++k)
            EXPECT_EQ(progress[static_cast<std::size_t>(k)], std::make_pair(k + 1, total));
        EXPECT_EQ(log->settings.width, 64);
        EXPECT_EQ(log->settings.averageBitRate, int64_t{64} * 48 * 4 * 10);
        EXPECT_EQ(log->sessionEnd, MediaTime(600, 600));
        EXPECT_EQ(test::readFileText(destination), "complete");
        EXPECT_TRUE(strayFiles(folder, "out.mp4").empty());
    }
}

TEST_F(VideoEncoderCompressed, UndecodableBlobsLengthenTheFrameBeforeThemAndTheTransformSeesMovieTime) {
    // The leading junk's time is lost; the junk after A lengthens A. B has another size: the
    // video keeps A's, and the writer stretches B.
    ScriptedStore store({junk, junk, jpeg(solid(64, 48, 0)), junk, jpeg(solid(32, 32, 120)),
                         jpeg(solid(64, 48, 240))});
    std::vector<double> seen;
    std::vector<Image> drawn;
    ASSERT_TRUE(encodeStore(store, 10, true, [&](const Image& image, double seconds) {
        seen.push_back(seconds);
        // Returns a new picture rather than the input, so that the storage check below can tell a
        // transformed closing frame from an untransformed one.
        drawn.push_back(solid(image.width(), image.height(), 7));
        return drawn.back();
    }));
    // At 10 fps a still lasts 60 ticks. A takes its own 60 and the 60 of the junk behind it, so B
    // starts at 120, C at 180, and the movie closes at 240. The two leading blobs have no frame
    // before them to lengthen.
    EXPECT_EQ(log->videoTimes, (std::vector<int64_t>{0, 120, 180, 240}));
    ASSERT_EQ(seen.size(), 3u) << "the closing frame does not call the transform";
    EXPECT_DOUBLE_EQ(seen[0], 0.0);
    EXPECT_NEAR(seen[1], 0.2, 1e-12);
    EXPECT_NEAR(seen[2], 0.3, 1e-12);
    EXPECT_EQ(log->settings.width, 64);
    EXPECT_EQ(log->settings.height, 48);
    ASSERT_EQ(log->videoImages.size(), 4u);
    // B reaches the writer in its own width of 32, although the settings hold A's 64x48. The
    // encoder does not resize it.
    EXPECT_EQ(log->videoImages[1].width(), 32);
    EXPECT_TRUE(log->videoImages[3].sharesStorageWith(drawn.back())) << "closing frame, as transformed";

    // A kept blob that no longer decodes in the write pass is skipped: no time, but progress.
    log = std::make_shared<test::FakeWriterLog>();
    progress.clear();
    ScriptedStore turning({jpeg(solid(16, 16, 0)), jpeg(solid(16, 16, 120)), jpeg(solid(16, 16, 240))});
    turning.failIndex = 1;
    // The first read of blob 1 belongs to the keep pass, so it is kept and counted in the total of
    // 3. The second, in the write pass, returns junk. Its 0.1 s then vanishes, and the third still
    // starts at tick 60 instead of lengthening the first.
    turning.failOnRead = 2;
    turning.junkInstead = true;
    ASSERT_TRUE(encodeStore(turning, 10, false));
    EXPECT_EQ(log->videoTimes, (std::vector<int64_t>{0, 60, 120}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(VideoEncoderCompressed, NothingToWriteLeavesTheDestinationAlone) {
    writeExistingDestination();
    EXPECT_FALSE(encodeStore(ScriptedStore({}), 30, false));
    EXPECT_FALSE(encodeStore(ScriptedStore({junk, junk}), 30, false));
    // The first kept frame decoded in the keep pass but not when read for the video size.
    ScriptedStore firstTurns({junk, jpeg(solid(16, 16))});
    firstTurns.failIndex = 1;
    // Blob 1 is the first one kept, so its second read is the one that finds the video size.
    // Without a size no writer is made, and the result is false rather than an error.
    firstTurns.failOnRead = 2;
    firstTurns.junkInstead = true;
    EXPECT_FALSE(encodeStore(firstTurns, 30, false));
    EXPECT_EQ(writersMade, 0);
    EXPECT_EQ(test::readFileText(destination), "earlier");
    EXPECT_TRUE(strayFiles(folder, "out.mp4").empty());
}

TEST_F(VideoEncoderCompressed, ReadErrorsAndCancellationKeepTheEarlierFile) {
    const std::vector<std::vector<uint8_t>> blobs = {jpeg(solid(16, 16, 0)), jpeg(solid(16, 16, 120)),
                                                     jpeg(solid(16, 16, 240))};
    struct Row {
        const char* name;
        int64_t failIndex;
        int failOnRead;
        int64_t cancelAtIndex; // stop requested on the first read of this blob (-1 none)
        int cancelAtRead;
        bool writerMade;
    };
    // The read number picks the pass. Any first read happens in the keep pass, before a writer
    // exists; the second read of blob 1 happens in the write pass, when there is a writer to
    // cancel. Blob 0 would not do for this, as its second read is the one for the video size.
    const Row rows[] = {
        {"read error in the keep pass", 2, 1, -1, 0, false},
        {"read error in the write pass", 1, 2, -1, 0, true},
        {"cancelled in the keep pass", -1, 0, 1, 1, false},
        {"cancelled in the write pass", -1, 0, 1, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log = std::make_shared<test::FakeWriterLog>();
        writersMade = 0;
        writeExistingDestination();
        ScriptedStore store(blobs);
        store.failIndex = row.failIndex;
        store.failOnRead = row.failOnRead;
        // A new source for every row, because a requested stop cannot be taken back and would
        // cancel the rows after it.
        std::stop_source stop;
        store.onRead = [&](int64_t index, int read) {
            if (index == row.cancelAtIndex && read == row.cancelAtRead) stop.request_stop();
        };
        CurrentTask::Scope scope(stop.get_token());
        // A store error arrives with its own type and is not turned into a VideoEncoderError.
        if (row.failIndex >= 0)
            EXPECT_THROW(encodeStore(store, 10, false), CompressedFrameStoreError);
        else
            EXPECT_THROW(encodeStore(store, 10, false), CancellationError);
        EXPECT_EQ(writersMade, row.writerMade ? 1 : 0);
        EXPECT_EQ(log->cancelled, row.writerMade);
        EXPECT_EQ(test::readFileText(destination), "earlier");
        EXPECT_TRUE(strayFiles(folder, "out.mp4").empty());
    }
}

TEST(VideoEncoderSteps, LatestSampleEndLooksAtTheLastBufferOfEachTrack) {
    // Starts at 2 s and lasts 1 s, so its last buffer ends at 3 s, later than the 0.5 s of the
    // other track.
    AudioTrack a = SyntheticAudioGenerator::sine(440, 1.0, AudioFormat{}, 4800, MediaTime(2, 1));
    AudioTrack b = SyntheticAudioGenerator::sine(440, 0.5);
    EXPECT_DOUBLE_EQ(VideoEncoder::latestSampleEnd({a, {}, b}), 3.0);
    AudioTrack untimedLast = a;
    // Only the last buffer of a track is asked. Without a valid time there, the whole track counts
    // for nothing, although its earlier buffers reach past 2 s, and the other track's 0.5 s wins.
    untimedLast.back() = untimedLast.back().withTiming(MediaTime::invalid(), MediaTime::invalid());
    EXPECT_DOUBLE_EQ(VideoEncoder::latestSampleEnd({untimedLast, b}), 0.5);
    AudioTrack noDuration = b;
    // A valid start without a valid duration counts as ending where it starts, here at 7 s.
    noDuration.back() = noDuration.back().withTiming(MediaTime(7, 1), MediaTime::invalid());
    EXPECT_DOUBLE_EQ(VideoEncoder::latestSampleEnd({noDuration}), 7.0);
    EXPECT_DOUBLE_EQ(VideoEncoder::latestSampleEnd({}), 0.0);
}

} // namespace
} // namespace movlark
