/*
 * Checks the life of a simulator recording: choosing a device, starting the driver, stopping it,
 * decoding the movie into frames and deleting the file. The recorder hands its frames out once and
 * keeps a stop or decode error for later reading instead of throwing it from the collection, while
 * errors from starting reach the caller. One driver here only lists devices and fails to record,
 * and fakes that write a real movie cover the path through the decoder. Deleting the file is a
 * separate step that the caller must take.
 */
#include "Capture/SimulatorError.hpp"
#include "Capture/SimulatorRecorder.hpp"
#include "Decoding/VideoDecoderError.hpp"
#include "Platform/TempFolder.hpp"
#include "TestDoubles/FakeSimulatorDriver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const SimulatorDevice phone{"AAAA-1111", "iPhone 15", true};
const SimulatorDevice pad{"BBBB-2222", "iPad Air", false};
// Its name equals the udid of pad apart from case, so a search for that text matches both devices
// in different ways.
const SimulatorDevice namedLikeUdid{"CCCC-3333", "bbbb-2222", true};
const SimulatorDevice otherPhone{"DDDD-4444", "iPhone 15", false};
const SimulatorDevice watch{"EEEE-5555", "Watch", true};

// A driver that lists a fixed set of devices and counts what else is asked of it.
class ListingDriver : public SimulatorDriver {
public:
    explicit ListingDriver(std::vector<SimulatorDevice> devices) : devices_(std::move(devices)) {}
    // Atomic because the recorder may stop the driver from a different thread than the one that
    // reads the count.
    std::atomic<int> stops{0};
    bool listFails = false;

    std::vector<SimulatorDevice> listDevices() override {
        if (listFails) throw std::runtime_error("simctl is gone");
        return devices_;
    }
    void startVideoRecording(const std::string&, const fs::path& to) override {
        // Leaves a file behind before failing, so a test can check that cleanup also removes what
        // a failed start has written.
        std::ofstream(to) << "partial";
        throw std::runtime_error("cannot record");
    }
    void stopVideoRecording() override { ++stops; }
    void takeScreenshot(const std::string&, const fs::path&) override {}
    Rect deviceWindowFrame(const std::string&) override { return {}; }

private:
    std::vector<SimulatorDevice> devices_;
};

// A target is compared with the udids of all devices first and with the names only if none
// matches, in both cases ignoring case. The match must then be booted; no other candidate is
// tried. Without a target, exactly one device has to be booted.
TEST(SimulatorRecorderResolveTest, PicksByUdidThenNameOrTheOnlyBootedDevice) {
    struct Row {
        const char* name;
        std::vector<SimulatorDevice> devices;
        std::optional<std::string> target;
        std::optional<SimulatorDevice> device; // none: the error below
        std::optional<SimulatorError> error;
    };
    const std::vector<SimulatorDevice> all{phone, pad, namedLikeUdid, otherPhone};
    // In the third row the name of the first device matches BBBB-2222, yet the udid of pad wins.
    // As pad is shut down the result is an error, even though the device with the matching name is
    // booted.
    const Row rows[] = {
        {"name ignoring case", all, "IPHONE 15", phone, std::nullopt},
        {"udid ignoring case", all, "aaaa-1111", phone, std::nullopt},
        {"a udid match wins over an earlier name match",
         {namedLikeUdid, pad},
         "BBBB-2222",
         std::nullopt,
         SimulatorError::notBooted(pad)},
        {"the first name match counts even if not booted",
         {otherPhone, phone},
         "iphone 15",
         std::nullopt,
         SimulatorError::notBooted(otherPhone)},
        {"no match", all, "Pixel", std::nullopt, SimulatorError::deviceNotFound("Pixel", all)},
        {"the only booted device", {pad, phone, otherPhone}, std::nullopt, phone, std::nullopt},
        {"two booted devices",
         {phone, pad, watch},
         std::nullopt,
         std::nullopt,
         SimulatorError::noBootedDevice({phone, pad, watch})},
        {"no booted device",
         {pad, otherPhone},
         std::nullopt,
         std::nullopt,
         SimulatorError::noBootedDevice({pad, otherPhone})},
        {"empty list", {}, std::nullopt, std::nullopt, SimulatorError::noBootedDevice({})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ListingDriver driver(row.devices);
        try {
            SimulatorDevice device = SimulatorRecorder::resolve(row.target, driver);
            // Stops the test if a device came back where the row expects an error.
            ASSERT_TRUE(row.device);
            EXPECT_EQ(device, *row.device);
        } catch (const SimulatorError& error) {
            ASSERT_TRUE(row.error) << error.what();
            EXPECT_EQ(error, *row.error);
        }
    }
    // With two booted devices the text still opens with the sentence about none, but then names
    // both so that the user can pick one. The shut-down iPad is left out.
    EXPECT_EQ(std::string(SimulatorError::noBootedDevice({phone, pad, watch}).what()),
              "No booted simulator. Boot one in Xcode, or run 'xcrun simctl boot "
              "<udid>'.\nBooted simulators:\n"
              "  iPhone 15 (AAAA-1111)\n  Watch (EEEE-5555)");

    ListingDriver failing({phone});
    failing.listFails = true;
    // The inner handler checks the message and rethrows, so that the outer macro can still check
    // the type. The driver's own error has to arrive unwrapped.
    EXPECT_THROW(
        {
            try {
                SimulatorRecorder::resolve(std::nullopt, failing);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "simctl is gone");
                throw;
            }
        },
        std::runtime_error);
}

TEST(SimulatorRecorderTest, CollectingBeforeStartGivesNothingAndAFailedStartLeavesItsFileToCleanUp) {
    auto driver = std::make_shared<ListingDriver>(std::vector<SimulatorDevice>{phone});
    SimulatorRecorder recorder(driver, phone, std::nullopt);
    // Collecting too early must not reach the driver, nor use up the single collection: the one
    // after start further down still stops it.
    EXPECT_TRUE(recorder.stopAndCollectFrames().empty());
    EXPECT_EQ(driver->stops, 0);
    EXPECT_FALSE(recorder.recordedFileURL());
    recorder.cleanup();

    // The path is stored before the driver's error leaves start(), since cleanup could not find
    // the partial file otherwise.
    EXPECT_THROW(recorder.start(), std::runtime_error);
    ASSERT_TRUE(recorder.recordedFileURL());
    const fs::path file = *recorder.recordedFileURL();
    EXPECT_EQ(file.parent_path(), TempFolder::privateFolder());
    EXPECT_TRUE(
        std::regex_match(file.filename().string(),
                         std::regex("movlark-simulator-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                    "[0-9A-F]{12}\\.mp4")))
        << file;
    EXPECT_TRUE(fs::exists(file));
    recorder.cleanup();
    EXPECT_FALSE(fs::exists(file));
    // Cleaning up twice is allowed, and the path stays known after the file is gone.
    recorder.cleanup();
    EXPECT_EQ(recorder.recordedFileURL(), file);

    // The driver wrote something unreadable: the decode error is kept and nothing is returned.
    std::ofstream(file) << "not a movie";
    // A failed start still counts as started here, so this collection calls the driver's stop once
    // and then tries to decode the file.
    EXPECT_TRUE(recorder.stopAndCollectFrames().empty());
    EXPECT_EQ(driver->stops, 1);
    // The decode error is available only through lastError(); the caller of the collection sees
    // just an empty list.
    EXPECT_THROW(std::rethrow_exception(recorder.lastError()), VideoDecoderError);
    EXPECT_EQ(recorder.effectiveFrame(), Rect{});
    EXPECT_EQ(recorder.frameCount(), 0);
    recorder.cleanup();
}

// Records about a second of the fake device and checks the frames against the recording.
TEST(SimulatorRecorderTest, FakeRecordingBecomesFramesCappedAt800PixelsOnce) {
    auto driver = std::make_shared<FakeSimulatorDriver>();
    // The fake lists a single booted device, so resolving without a target finds it.
    const SimulatorDevice device = SimulatorRecorder::resolve(std::nullopt, *driver);
    EXPECT_EQ(device, FakeSimulatorDriver::defaultDevice());
    auto downscale = SimulatorDownscale::make(std::nullopt, FitMode::contain, std::nullopt,
                                              SimulatorDownscale::defaultMaxWidth, false);
    SimulatorRecorder recorder(driver, device, downscale);
    EXPECT_EQ(recorder.scaleFactor(), 1.0);
    EXPECT_TRUE(recorder.isRegionCapture());
    recorder.start();
    // The recording runs in real time, so the pause sets the length of the movie.
    std::this_thread::sleep_for(1s);
    const auto frames = recorder.stopAndCollectFrames();

    ASSERT_FALSE(frames.empty()) << (recorder.lastError() ? "error" : "no error");
    EXPECT_FALSE(recorder.lastError());
    // Each frame the fake wrote has to come out of the decoder, so neither decoding nor shrinking
    // may drop one.
    EXPECT_EQ(static_cast<int>(frames.size()), driver->recordedFrameCount());
    // Timestamps count from the first frame and not from the moment of the start call.
    EXPECT_EQ(frames.front().timestamp, 0.0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].image.width(), 800);
        EXPECT_EQ(frames[i].image.height(), 1730); // 2532 × 800 / 1170 = 1731.3, made even
        if (i > 0) {
            // Strictly greater, so two frames with the same time would fail as well.
            EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp);
        }
    }
    // Leaves half a second beyond the pause for slow starting and stopping.
    EXPECT_LT(frames.back().timestamp, 1.5);
    // The frame reported is the size after shrinking, not the 1170 × 2532 of the device.
    EXPECT_EQ(recorder.effectiveFrame(), (Rect{0, 0, 800, 1730}));
    EXPECT_EQ(recorder.frameCount(), static_cast<int64_t>(frames.size()));

    // The second collection is empty, but the count still describes the first one. The movie also
    // stays on disk until cleanup.
    EXPECT_TRUE(recorder.stopAndCollectFrames().empty());
    EXPECT_EQ(recorder.frameCount(), static_cast<int64_t>(frames.size()));
    EXPECT_TRUE(recorder.collectAudioSamples().empty());

    const fs::path file = *recorder.recordedFileURL();
    EXPECT_TRUE(fs::exists(file));
    recorder.cleanup();
    EXPECT_FALSE(fs::exists(file));
}

// A stop that fails after the movie is complete: the frames still come, the error is kept.
class FailingStopDriver : public FakeSimulatorDriver {
public:
    using FakeSimulatorDriver::FakeSimulatorDriver;
    std::atomic<int> stops{0};
    void stopVideoRecording() override {
        ++stops;
        // The movie has to be finished before the error is thrown, because the recorder goes on to
        // decode it.
        FakeSimulatorDriver::stopVideoRecording();
        throw SimulatorError::recordingFailed("simctl io exited with status 1");
    }
};

// A maximum width of 0 makes the factory return no function, so the frames keep the 300 × 650 of
// the fake screen.
TEST(SimulatorRecorderTest, KeepsAStopErrorAndStillDecodesAtNativeSize) {
    FakeSimulatorDriver::Options options;
    options.screenWidth = 300;
    options.screenHeight = 650;
    auto driver = std::make_shared<FailingStopDriver>(options);
    SimulatorRecorder recorder(
        driver, FakeSimulatorDriver::defaultDevice(),
        SimulatorDownscale::make(std::nullopt, FitMode::contain, std::nullopt, 0, false));
    recorder.start();
    std::this_thread::sleep_for(400ms);

    // Two collections at once: one stops and decodes, the other returns nothing.
    std::vector<TimestampedFrame> a, b;
    // Each thread writes its own vector, and a is read only after the join, so the test needs no
    // lock. Either thread may win.
    std::thread other([&] { a = recorder.stopAndCollectFrames(); });
    b = recorder.stopAndCollectFrames();
    other.join();
    EXPECT_EQ(driver->stops, 1);
    // Comparing the two flags for inequality demands that exactly one list has frames; both empty
    // or both filled would fail.
    EXPECT_TRUE(a.empty() != b.empty());
    const auto& frames = a.empty() ? b : a;
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().image.width(), 300);
    EXPECT_EQ(frames.front().image.height(), 650);
    EXPECT_EQ(recorder.effectiveFrame(), (Rect{0, 0, 300, 650}));
    try {
        // The stop error must outlast both the successful decoding and the second collection that
        // returned nothing.
        std::rethrow_exception(recorder.lastError());
    } catch (const SimulatorError& error) {
        EXPECT_STREQ(error.what(), "Simulator recording failed: simctl io exited with status 1");
    }
    recorder.cleanup();
}

// This call goes straight to the driver. Unlike a collection it does so even before start, which
// is why the count becomes 1 here.
TEST(SimulatorRecorderTest, DriverStopOnlyPassesTheErrorOnAndTouchesNothing) {
    auto driver = std::make_shared<ListingDriver>(std::vector<SimulatorDevice>{phone});
    SimulatorRecorder recorder(driver, phone, std::nullopt);
    recorder.driverStopOnly();
    EXPECT_EQ(driver->stops, 1);
    EXPECT_FALSE(recorder.lastError());

    auto fake = std::make_shared<FakeSimulatorDriver>();
    SimulatorRecorder idle(fake, FakeSimulatorDriver::defaultDevice(), std::nullopt);
    // The driver's error goes to the caller and is not stored, so lastError() stays empty
    // afterwards.
    EXPECT_THROW(idle.driverStopOnly(),
                 std::runtime_error); // the fake has no recording running
    EXPECT_FALSE(idle.lastError());
}

} // namespace
} // namespace movlark
