/*
 * Stands in for a Simulator by drawing a synthetic device picture and writing it to real movie and
 * PNG files. Starting a recording sets up a writer and a thread that renders and appends frames
 * until asked to stop; stopping joins that thread before closing the movie. The mutex guards which
 * recording is current, the window frame and the last frame count, while the options are const and
 * read without it. Frame data belongs to the recording thread until the join, so other threads
 * leave it alone before then.
 */
#include "TestDoubles/FakeSimulatorDriver.hpp"

#include "Encoding/MediaWriter.hpp"
#include "Platform/ImageCodec.hpp"
#include "TestDoubles/FakeSimulatorScreen.hpp"
#include "Types/MediaTime.hpp"

#include <stdexcept>

namespace movlark {

namespace {
using Clock = std::chrono::steady_clock;
constexpr int32_t movieTimescale = 600;
} // namespace

// The recording thread changes `frames`, `lastTime` and `failure` without a lock; they may be read
// elsewhere only after joining it. `start` is set before the thread exists and stays fixed, so
// recordingTime() can read it during a recording.
struct FakeSimulatorDriver::Recording {
    std::unique_ptr<MediaWriter> writer;
    Clock::time_point start;
    int frames = 0;
    MediaTime lastTime = MediaTime::zero();
    std::string failure; // set by the recording thread when the writer refused a frame
    std::jthread thread; // last: joined before the fields above go away
};

SimulatorDevice FakeSimulatorDriver::defaultDevice() {
    return {"FAKE0000-0000-4000-8000-000000000001", "Fake iPhone", true};
}

FakeSimulatorDriver::FakeSimulatorDriver() : FakeSimulatorDriver(Options{}) {}

// The frame is read from options_, since the parameter has been moved from; this relies on
// options_ being declared before windowFrame_.
FakeSimulatorDriver::FakeSimulatorDriver(Options options)
    : options_(std::move(options)), windowFrame_(options_.windowFrame) {}

FakeSimulatorDriver::~FakeSimulatorDriver() {
    std::unique_ptr<Recording> recording;
    {
        std::lock_guard lock(mutex_);
        recording = std::move(recording_);
    }
    if (recording) {
        // The join must come before cancelWriting(), as the thread may still be appending to the
        // writer.
        recording->thread = {}; // requests stop and joins
        recording->writer->cancelWriting();
    }
}

void FakeSimulatorDriver::setWindowFrame(const Rect& frame) {
    std::lock_guard lock(mutex_);
    windowFrame_ = frame;
}

void FakeSimulatorDriver::setWindowFrameProvider(std::function<Rect()> provider) {
    std::lock_guard lock(mutex_);
    windowFrameProvider_ = std::move(provider);
}

std::vector<SimulatorDevice> FakeSimulatorDriver::listDevices() {
    return options_.devices;
}

// Doubles as the check of the udid for callers that ignore the result. The reference points into
// the const options, so it lasts as long as the driver.
const SimulatorDevice& FakeSimulatorDriver::bootedDevice(const std::string& udid) const {
    for (const SimulatorDevice& device : options_.devices)
        if (device.udid == udid) {
            if (!device.isBooted)
                throw std::runtime_error("fake Simulator: device " + udid + " is not booted");
            return device;
        }
    throw std::runtime_error("fake Simulator: no device " + udid);
}

void FakeSimulatorDriver::startVideoRecording(const std::string& udid, const std::filesystem::path& to) {
    bootedDevice(udid);
    // Held until recording_ is set, so two simultaneous starts cannot both find it empty. A throw
    // on the way leaves the driver with no recording.
    std::lock_guard lock(mutex_);
    if (recording_) throw std::runtime_error("fake Simulator: a recording is already running");
    VideoWriterSettings settings;
    settings.width = options_.screenWidth;
    settings.height = options_.screenHeight;
    settings.frameRateHint = options_.framesPerSecond;
    auto recording = std::make_unique<Recording>();
    recording->writer = makeFFmpegMediaWriter(to, settings);
    if (!recording->writer->startWriting())
        throw std::runtime_error("fake Simulator: the movie writer did not start");
    recording->writer->startSession(MediaTime::zero());
    recording->start = Clock::now();
    // Refers to the heap object, so it stays valid when the unique_ptr is moved into recording_
    // below.
    Recording& running = *recording;
    recording->thread =
        std::jthread([this, &running](std::stop_token stop) { record(running, std::move(stop)); });
    recording_ = std::move(recording);
}

// Renders and appends frames on the tick of the frame rate, each stamped with the time it was rendered at;
// ticks missed while rendering are skipped.
void FakeSimulatorDriver::record(Recording& recording, std::stop_token stop) {
    // At 10 frames per second this is 100 ms; a rate of zero or less counts as 1, which avoids
    // dividing by zero.
    const auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(1, options_.framesPerSecond)));
    std::mutex waitMutex;
    std::condition_variable_any wake;
    auto next = recording.start;
    while (!stop.stop_requested()) {
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - recording.start).count();
        MediaTime time = MediaTime::fromSeconds(seconds, movieTimescale);
        // Keeps frame times strictly rising when two fall on the same 1/600 s tick: after a frame
        // at 60/600, another at 60/600 becomes 61/600.
        if (recording.frames > 0 && time <= recording.lastTime)
            time = recording.lastTime + MediaTime(1, movieTimescale);
        const Image picture =
            FakeSimulatorScreen::devicePicture(options_.screenWidth, options_.screenHeight, seconds);
        if (!recording.writer->videoInput().append(picture, time)) {
            // An exception leaving this thread would end the program, so the message is kept for
            // stopVideoRecording() to throw.
            recording.failure = "the movie writer refused frame " + std::to_string(recording.frames);
            return;
        }
        ++recording.frames;
        recording.lastTime = time;
        // Moves to the first tick still ahead. At 100 ms intervals, a frame begun on the 100 ms
        // tick and done at 250 ms is followed by the one at 300 ms; the 200 ms tick is dropped.
        while (next <= Clock::now())
            next += interval;
        std::unique_lock lock(waitMutex);
        // Nothing notifies `wake`: the wait ends at the next tick or at once on a stop request, so
        // stopping need not sit out the interval.
        wake.wait_until(lock, stop, next, [] { return false; });
    }
}

void FakeSimulatorDriver::stopVideoRecording() {
    std::unique_ptr<Recording> recording;
    {
        std::lock_guard lock(mutex_);
        recording = std::move(recording_);
    }
    if (!recording) throw std::runtime_error("fake Simulator: no recording is running");
    recording->thread = {}; // requests stop and joins

    MediaWriter& writer = *recording->writer;
    const double seconds = std::chrono::duration<double>(Clock::now() - recording->start).count();
    MediaTime end = MediaTime::fromSeconds(seconds, movieTimescale);
    // Puts the end after the last frame's time, so that frame lasts at least one tick.
    if (end <= recording->lastTime) end = recording->lastTime + MediaTime(1, movieTimescale);
    writer.videoInput().markAsFinished();
    writer.endSession(end);
    writer.finishWriting();
    {
        std::lock_guard lock(mutex_);
        // Stored before the errors below are thrown, so the count is available after a failed
        // recording too.
        lastFrameCount_ = recording->frames;
    }
    // Checked before the writer's status, so a refused frame is reported with its number rather
    // than as a general failure.
    if (!recording->failure.empty()) throw std::runtime_error("fake Simulator: " + recording->failure);
    if (writer.status() != MediaWriter::Status::completed) {
        auto error = writer.error();
        throw std::runtime_error("fake Simulator: the movie could not be completed" +
                                 (error ? ": " + error->message : std::string()));
    }
}

double FakeSimulatorDriver::recordingTime() const {
    std::lock_guard lock(mutex_);
    if (!recording_) return 0;
    return std::chrono::duration<double>(Clock::now() - recording_->start).count();
}

void FakeSimulatorDriver::takeScreenshot(const std::string& udid, const std::filesystem::path& to) {
    bootedDevice(udid);
    // With no recording running the time is 0; during one, the screenshot shows the same moment
    // the movie has reached. recordingTime() locks the mutex itself, so it must not be held here.
    const Image picture =
        FakeSimulatorScreen::devicePicture(options_.screenWidth, options_.screenHeight, recordingTime());
    if (!picture || !ImageCodec::writePNG(picture, to))
        throw std::runtime_error("fake Simulator: could not write the screenshot " + to.string());
}

Rect FakeSimulatorDriver::deviceWindowFrame(const std::string& udid) {
    bootedDevice(udid);
    std::function<Rect()> provider;
    {
        std::lock_guard lock(mutex_);
        if (!windowFrameProvider_) return windowFrame_;
        // Copied so that the call happens with the mutex free: a provider may use the driver
        // itself, and replacing it meanwhile does no harm to this call.
        provider = windowFrameProvider_;
    }
    return provider();
}

int FakeSimulatorDriver::recordedFrameCount() const {
    std::lock_guard lock(mutex_);
    return lastFrameCount_;
}

} // namespace movlark
