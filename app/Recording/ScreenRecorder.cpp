/*
 * Records a region, a display or a window as JPEG frames in a frame store, with a timeline of
 * their times. A start prepares a writer, plans the capture and runs an X11 stream, whose callback
 * compresses and appends each frame; the collecting stop ends the stream, closes the timeline and
 * hands both over. Two mutexes split the state: lifecycleMutex_ covers the phase, the stream and
 * the captured window's fate, while lock_ covers the writer, timeline, counters and disk flags. A
 * stop that meets a start under way waits for it to settle.
 */
#include "Recording/ScreenRecorder.hpp"

#include "Encoding/DiskFrameWriter.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Platform/ExceptionText.hpp"
#include "Platform/ImageCodec.hpp"
#include "Platform/Log.hpp"
#include "Platform/TempFolder.hpp"
#include "Platform/X11CaptureStream.hpp"
#include "Platform/X11Connection.hpp"
#include "Recording/FailureCause.hpp"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <sys/statvfs.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace movlark {

namespace {

std::shared_ptr<CompressedFrameStore> emptyStore() {
    return std::make_shared<InMemoryFrameStore>(std::vector<std::vector<uint8_t>>{});
}

double backingScale(const DisplayInfo& display) {
    // A mode with either width missing counts as scale 1. A mode 1920 points wide with 3840 pixels
    // gives 2.
    if (display.modeWidth > 0 && display.modePixelWidth > 0)
        return static_cast<double>(display.modePixelWidth) / static_cast<double>(display.modeWidth);
    return 1.0;
}

// The display a region or full-screen capture reads: the first listed display whose bounds
// are the screen's, or the main display.
DisplayInfo chooseDisplay(const DisplayInfo& screen) {
    auto provider = DisplayProvider::current();
    const std::vector<DisplayInfo> displays = provider->activeDisplays();
    const std::optional<uint32_t> mainID = provider->mainDisplayID();
    for (const DisplayInfo& display : displays)
        if (display.bounds == screen.bounds || (mainID && display.id == *mainID)) return display;
    throw RecordingError(RecordingError::Kind::noDisplay);
}

// The scale of the display holding the window's centre, else the main display's, else 1.
double windowScale(const CaptureWindow& window) {
    auto provider = DisplayProvider::current();
    const std::vector<DisplayInfo> displays = provider->activeDisplays();
    const Point centre{window.frame.midX(), window.frame.midY()};
    for (const DisplayInfo& display : displays)
        if (display.bounds.contains(centre)) return backingScale(display);
    if (const auto mainID = provider->mainDisplayID())
        for (const DisplayInfo& display : displays)
            if (display.id == *mainID) return backingScale(display);
    return 1.0;
}

std::string megabytes(uint64_t bytes) {
    return std::to_string(bytes / 1'048'576);
}

} // namespace

// What a start decides before a stream exists. Region and full-screen plans set sourceRect and
// leave window at 0; a window plan sets window and leaves sourceRect empty.
struct ScreenRecorder::StreamPlan {
    uint32_t window = 0;
    std::optional<Rect> sourceRect;
    int64_t outputWidth = 0;
    int64_t outputHeight = 0;
    int fps = 0;
    bool showCursor = false;
};

// ownsClock_ tests the same parameter that clock_ moves from, so it must be initialized first; the
// declaration order of the members decides that, not the order written here. An owned clock is
// begun anew at each start.
ScreenRecorder::ScreenRecorder(std::shared_ptr<RecordingClock> clock)
    : ownsClock_(!clock), clock_(clock ? std::move(clock) : std::make_shared<RecordingClock>()),
      availableDiskSpaceProvider_([] { return availableDiskSpace(); }),
      frameWriterFactory_([]() -> std::unique_ptr<FrameWriting> { return std::make_unique<DiskFrameWriter>(); }) {
    lastChangeTime_ = clock_->now();
}

ScreenRecorder::~ScreenRecorder() {
    // The capture thread calls into this object: it must end first. A writer still held can no
    // longer be reached by anyone, so its file goes too.
    stopStream();
    std::unique_ptr<FrameWriting> writer;
    {
        std::lock_guard lock(lock_);
        writer = std::move(frameWriter_);
    }
    if (writer) writer->discard();
}

void ScreenRecorder::setAvailableDiskSpaceProvider(DiskSpaceProvider provider) {
    std::lock_guard lock(lock_);
    availableDiskSpaceProvider_ = std::move(provider);
}

void ScreenRecorder::setFrameWriterFactory(FrameWriterFactory factory) {
    std::lock_guard lock(lock_);
    frameWriterFactory_ = std::move(factory);
}

// Makes the new writer before touching the current one, so a failing factory leaves the old
// writer, timeline and counters as they were. The factory is copied under lock_ but runs outside
// it.
void ScreenRecorder::prepareFrameStore() {
    FrameWriterFactory factory;
    {
        std::lock_guard lock(lock_);
        factory = frameWriterFactory_;
    }
    std::unique_ptr<FrameWriting> writer;
    try {
        writer = factory();
        if (!writer) throw std::runtime_error("no frame writer was made");
    } catch (...) {
        const std::string cause = systemReason(std::current_exception());
        std::string described = describeCurrentException();
        // The system's reason is added just when the description does not already contain it, so
        // the log does not say it twice.
        if (!cause.empty() && described.find(cause) == std::string::npos) described += ": " + cause;
        log::error("Movlark: could not create the frame store (" + described + ")");
        throw RecordingError(RecordingError::Kind::frameStoreUnavailable, cause);
    }
    std::unique_ptr<FrameWriting> previous;
    {
        std::lock_guard lock(lock_);
        // The writer, its timeline and its counters change under one lock, so a frame never meets
        // a new writer with old times. The replaced writer is discarded after the lock is
        // released.
        previous = std::exchange(frameWriter_, std::move(writer));
        timeline_ = FrameTimeline();
        lostFrameCount_ = 0;
        hasLoggedWriteFailure_ = false;
        writeFailure_.clear();
        ingestedFrameCount_ = 0;
        diskCritical_ = false;
        isDiskConstrained_ = false;
        dropCounter_ = 0;
    }
    if (previous) previous->discard();
}

void ScreenRecorder::start(const Rect& region, const DisplayInfo& screen, int fps, bool showCursor) {
    startWith([&] {
        const DisplayInfo display = chooseDisplay(screen);
        // The output size comes from the region's size, the scale and the width cap, while
        // sourceRect keeps the full region. The two can therefore differ in size.
        const auto [width, height] = captureDimensions(region.size(), backingScale(screen), kRegionWidthCapPoints);
        StreamPlan plan;
        // Display-local points to the root window's pixels (global points are X root pixels).
        plan.sourceRect = Rect{display.bounds.x + region.x, display.bounds.y + region.y, region.width, region.height};
        plan.outputWidth = width;
        plan.outputHeight = height;
        plan.fps = fps;
        plan.showCursor = showCursor;
        return plan;
    });
}

void ScreenRecorder::start(const DisplayInfo& fullScreen, int fps, bool showCursor) {
    startWith([&] {
        const DisplayInfo display = chooseDisplay(fullScreen);
        const auto [width, height] =
            captureDimensions(fullScreen.bounds.size(), backingScale(fullScreen), kFullWidthCapPoints);
        StreamPlan plan;
        plan.sourceRect = Rect{display.bounds.x, display.bounds.y, fullScreen.bounds.width, fullScreen.bounds.height};
        plan.outputWidth = width;
        plan.outputHeight = height;
        plan.fps = fps;
        plan.showCursor = showCursor;
        return plan;
    });
}

void ScreenRecorder::start(const CaptureWindow& window, int fps, bool showCursor) {
    startWith([&] {
        const auto [width, height] = captureDimensions(window.frame.size(), windowScale(window), kFullWidthCapPoints);
        StreamPlan plan;
        // A captureTarget of 0 means none is set, and the window's own ID is captured instead.
        plan.window = window.captureTarget ? window.captureTarget : window.windowID;
        plan.outputWidth = width;
        plan.outputHeight = height;
        plan.fps = fps;
        plan.showCursor = showCursor;
        return plan;
    });
}

// Claims the recorder by moving from idle to starting, and throws if it is not idle. The store is
// prepared before the plan is made, so a failing plan leaves a fresh writer behind, which the next
// start discards. A failure here returns the phase to idle and wakes a waiting stop.
void ScreenRecorder::startWith(const std::function<StreamPlan()>& makePlan) {
    // From here on a stop waits for this start and then ends whatever capture it began.
    {
        std::lock_guard lifecycle(lifecycleMutex_);
        if (phase_ != Phase::idle) throw std::logic_error("the screen recorder is already recording");
        phase_ = Phase::starting;
        stopRequested_ = false;
    }
    StreamPlan plan;
    try {
        prepareFrameStore();
        plan = makePlan();
    } catch (...) {
        {
            std::lock_guard lifecycle(lifecycleMutex_);
            phase_ = Phase::idle;
        }
        lifecycleChanged_.notify_all();
        throw;
    }
    startStream(plan);
}

// Takes over in phase starting and must leave it on every path, by running, by a requested stop or
// by an error, because stopStream() waits for exactly that.
void ScreenRecorder::startStream(const StreamPlan& plan) {
    auto settle = [&](Phase phase) {
        {
            std::lock_guard lifecycle(lifecycleMutex_);
            phase_ = phase;
        }
        lifecycleChanged_.notify_all();
    };

    std::unique_ptr<X11CaptureStream> stream;
    try {
        // captureDimensions() answers 0 for a size it cannot use, which ends the start here. The
        // upper limits keep the casts to int below from changing the value.
        if (plan.outputWidth <= 0 || plan.outputHeight <= 0 || plan.outputWidth > std::numeric_limits<int>::max() ||
            plan.outputHeight > std::numeric_limits<int>::max())
            throw std::invalid_argument("the capture area has no size that can be captured");
        X11CaptureStream::Configuration configuration;
        configuration.window = plan.window;
        configuration.sourceRect = plan.sourceRect;
        configuration.outputWidth = static_cast<int>(plan.outputWidth);
        configuration.outputHeight = static_cast<int>(plan.outputHeight);
        configuration.fps = plan.fps;
        configuration.showCursor = plan.showCursor;
        stream = std::make_unique<X11CaptureStream>(
            configuration, [this](Image image, double uptime) { deliverFrame(image, uptime); });
        {
            std::lock_guard lock(lock_);
            // Set before the stream runs, since frames may arrive as soon as it starts. With no
            // last frame to compare against, the first compressed frame counts as a change.
            lastChangeTime_ = clock_->now();
            lastFrameData_.reset();
        }
        // Frame times count from here unless the annotation store's clock already runs (a region
        // recording begins it just before; its origin then serves both).
        if (ownsClock_ || !clock_->isRunning()) clock_->begin();
        stream->start();
    } catch (...) {
        // The stream ends before the phase settles, so a stop woken by the settling does not
        // return while this capture still delivers frames.
        if (stream) stream->stop();
        settle(Phase::idle);
        throw;
    }

    bool stopNow = false;
    {
        std::lock_guard lifecycle(lifecycleMutex_);
        // Read under the mutex that stopStream() sets it under. A stop either got its request in
        // before this point and is honoured below, or comes later and finds the stream in stream_.
        stopNow = stopRequested_;
        if (!stopNow) {
            stream_ = std::move(stream);
            phase_ = Phase::running;
            // 0 for a region or full-screen capture, which turns off the checks for a closed
            // window.
            capturedWindow_ = plan.window;
            targetGoneAt_.reset();
        }
    }
    if (stopNow) {
        // A stop came in while the stream was being set up: it waits for this capture to end.
        stream->stop();
        settle(Phase::idle);
        return;
    }
    lifecycleChanged_.notify_all();
}

// Moves the stream out under the mutex and stops it after letting go, so with two stops at once
// one ends the capture and the other finds nothing to do. The time a window went is kept for
// stopAndCollectFrameStore() until the next capture runs.
void ScreenRecorder::stopStream() {
    std::unique_ptr<X11CaptureStream> stream;
    {
        std::unique_lock lifecycle(lifecycleMutex_);
        if (phase_ == Phase::starting) {
            stopRequested_ = true;
            lifecycleChanged_.wait(lifecycle, [&] { return phase_ != Phase::starting; });
        }
        stream = std::move(stream_);
        phase_ = Phase::idle;
    }
    // Frames delivered until the thread has stopped are still ingested.
    if (!stream) return;
    stream->stop();
    // A window closed just before the stop, before anyone asked, still ends the picture there.
    std::lock_guard lifecycle(lifecycleMutex_);
    if (targetGoneAt_ || !capturedWindow_) return;
    if (const std::optional<double> since = stream->failingSince();
        since && !windowExistsLocked(capturedWindow_))
        targetGoneAt_ = since;
}

// Capture failures alone do not prove that the window is gone, so the X server is asked too, and
// just while the stream is failing. Once found, the time stays fixed, and later calls answer
// without asking again.
bool ScreenRecorder::isTargetGone() {
    std::lock_guard lifecycle(lifecycleMutex_);
    if (targetGoneAt_) return true;
    if (!stream_ || !capturedWindow_) return false;
    const std::optional<double> since = stream_->failingSince();
    if (!since || windowExistsLocked(capturedWindow_)) return false;
    targetGoneAt_ = since;
    log::info("Movlark: the recorded window was closed; the recording ends where it went");
    return true;
}

// The caller holds lifecycleMutex_, which also guards probe_. The connection is opened at the
// first question and reused afterwards.
bool ScreenRecorder::windowExistsLocked(uint32_t window) {
    try {
        if (!probe_) probe_ = std::make_unique<X11Connection>();
        xcb_connection_t* connection = probe_->get();
        xcb_generic_error_t* error = nullptr;
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> reply(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                            &error),
            &std::free);
        // Just the X server's bad-window error proves the window is gone. A missing reply without
        // an error, as from a broken connection, or another error leaves it counted as there.
        const bool gone = error && error->error_code == XCB_WINDOW;
        std::free(error);
        return !gone;
    } catch (const std::exception&) {
        // Without an answer the window counts as there: the picture is held as before.
        return true;
    }
}

// The stream stops first, so the last delivered frames are in both the writer and the timeline
// when they are taken. The writer moves out, so a second call without a new start returns an empty
// store.
ScreenRecorder::Recording ScreenRecorder::stopAndCollectFrameStore() {
    stopStream();
    std::unique_ptr<FrameWriting> writer;
    FrameTimeline timeline;
    int lost = 0;
    {
        std::lock_guard lock(lock_);
        writer = std::move(frameWriter_);
        timeline = std::exchange(timeline_, FrameTimeline());
        lost = lostFrameCount_;
    }
    if (!writer) return {emptyStore(), FrameTimeline()};
    std::optional<double> goneAt;
    {
        std::lock_guard lifecycle(lifecycleMutex_);
        goneAt = targetGoneAt_;
    }
    // For a closed window the last frame lasts until the captures began to fail, not until the
    // stop. If they failed at 12 s and the stop came at 15 s, the timeline ends at 12 s.
    timeline.finish(goneAt ? clock_->elapsedAt(*goneAt) : clock_->elapsed());
    if (lost > 0) log::warning("Movlark: " + std::to_string(lost) + " frame(s) were lost to frame-store write failures");
    try {
        std::shared_ptr<CompressedFrameStore> store = writer->finalize();
        // A null store takes the same path as a failed finalize: the writer is discarded and the
        // caller gets an empty store with an empty timeline.
        if (!store) throw std::runtime_error("no store");
        return {std::move(store), std::move(timeline)};
    } catch (const std::exception& error) {
        log::error("Movlark: frame store finalize failed (" + std::string(error.what()) + "), discarding temp file");
        writer->discard();
        return {emptyStore(), FrameTimeline()};
    }
}

// Frames are refused before the clock halts; resume() goes the other way and restarts the clock
// before frames are let in.
void ScreenRecorder::pause() {
    {
        std::lock_guard lock(lock_);
        isPaused_ = true;
    }
    clock_->pause();
}

void ScreenRecorder::resume() {
    clock_->resume();
    {
        std::lock_guard lock(lock_);
        isPaused_ = false;
        // Restarts the count of stillness, so the time spent paused does not show up in
        // secondsSinceLastChange().
        lastChangeTime_ = clock_->now();
    }
    std::lock_guard lifecycle(lifecycleMutex_);
    // Frames delivered during the pause were refused, so a new one is asked for once they are
    // accepted again.
    if (stream_) stream_->requestFrame();
}

bool ScreenRecorder::isDiskCritical() const {
    std::lock_guard lock(lock_);
    return diskCritical_;
}

double ScreenRecorder::secondsSinceLastChange() const {
    const double now = clock_->now();
    std::lock_guard lock(lock_);
    return now - lastChangeTime_;
}

int ScreenRecorder::lostFrames() const {
    std::lock_guard lock(lock_);
    return lostFrameCount_;
}

std::string ScreenRecorder::writeFailure() const {
    std::lock_guard lock(lock_);
    return writeFailure_;
}

// The pause check has its own short lock, because ingestFrame() takes lock_ itself.
void ScreenRecorder::deliverFrame(const Image& image, double uptimeSeconds) {
    {
        std::lock_guard lock(lock_);
        if (isPaused_) return;
    }
    if (!image) return;
    ingestFrame(image, uptimeSeconds);
}

// Holds lock_ from the count to the disk check, so a frame's bytes, time and counters change
// together. A frame to be dropped is still compressed, so that the change detection sees it.
void ScreenRecorder::ingestFrame(const Image& image, double uptimeSeconds) {
    std::lock_guard lock(lock_);
    const int64_t n = ingestedFrameCount_++;
    bool drop = false;
    if (isDiskConstrained_) {
        ++dropCounter_;
        // Even counts are dropped: under disk pressure frames 1 and 3 are kept, 2 and 4 are not.
        drop = dropCounter_ % 2 == 0;
    }

    if (std::optional<std::vector<uint8_t>> jpeg = compress(image, kJPEGQuality)) {
        // Compares the compressed bytes with those of the previous frame. An unchanged frame
        // leaves lastChangeTime_ alone but is still written.
        if (!lastFrameData_ || *lastFrameData_ != *jpeg) {
            lastChangeTime_ = clock_->now();
            lastFrameData_ = *jpeg;
        }
        if (!drop && frameWriter_) {
            try {
                frameWriter_->append(*jpeg);
                // Comes after the write, so a frame whose append throws adds no time, and the
                // timeline gets entries just for frames the writer accepted.
                timeline_.append(clock_->elapsedAt(uptimeSeconds));
            } catch (const std::exception& error) {
                ++lostFrameCount_;
                // Each failure is counted, but just the first is logged and has its cause kept for
                // writeFailure(), so a full disk does not flood the log.
                if (!hasLoggedWriteFailure_) {
                    hasLoggedWriteFailure_ = true;
                    writeFailure_ = systemReason(error);
                    log::error("Movlark: frame write failed (" + std::string(error.what()) +
                               "); frames are being lost");
                }
            }
        }
    }

    // The count starts at 0, so the first frame of a capture already checks the disk. Dropped
    // frames count too.
    if (n % kDiskCheckInterval != 0 || !availableDiskSpaceProvider_) return;
    const std::optional<uint64_t> free = availableDiskSpaceProvider_();
    // An unknown amount of free space changes nothing.
    if (!free) return;
    // Both flags stay set until the next prepareFrameStore(), even if space comes back, so each
    // warning is logged once per capture. One low reading can set both.
    if (*free < kConstrainedBytes && !isDiskConstrained_) {
        isDiskConstrained_ = true;
        log::warning("Movlark: Disk pressure detected (" + megabytes(*free) + " MB free), dropping every other frame");
    }
    if (*free < kCriticalBytes && !diskCritical_) {
        // The capture goes on from here; isDiskCritical() passes the state to whoever controls the
        // recorder.
        diskCritical_ = true;
        log::error("Movlark: Disk critically low (" + megabytes(*free) + " MB free), stopping the recording");
    }
}

// The cap applies in points, before scaling, and shrinks the height in proportion. With a cap of
// 1500 and scale 2, 3000 by 1000 points become 1500 by 500, then 3000 by 1000 pixels.
std::pair<int64_t, int64_t> ScreenRecorder::captureDimensions(Size pointSize, double scale, double maxWidthPoints) {
    double width = pointSize.width;
    double height = pointSize.height;
    if (width > maxWidthPoints) {
        height = height * maxWidthPoints / width;
        width = maxWidthPoints;
    }
    auto even = [scale](double points) -> int64_t {
        const double pixels = std::trunc(points * scale);
        // The upper bound lies just below the largest int64_t, about 9.22e18, so the cast stays
        // defined; NaN and infinity give 0 as well.
        if (!std::isfinite(pixels) || pixels <= 0 || pixels >= 9.2e18) return 0;
        // Clearing the lowest bit rounds down to an even number: 101 becomes 100, and 1 becomes 0,
        // which startStream() refuses.
        return static_cast<int64_t>(pixels) & ~int64_t{1};
    };
    return {even(width), even(height)};
}

std::optional<uint64_t> ScreenRecorder::availableDiskSpace() {
    try {
        const std::filesystem::path folder = TempFolder::privateFolder();
        struct statvfs info {};
        if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
        // Counts the blocks open to unprivileged users, in units of the fragment size: 1,000,000
        // blocks of 4096 bytes give 4,096,000,000. Widening both factors first keeps the product
        // in 64 bits.
        return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> ScreenRecorder::compress(const Image& image, double quality) {
    // Full 4:4:4 chroma keeps colour at the resolution of the brightness, so thin coloured text
    // and edges do not smear.
    return ImageCodec::encodeJPEG(image, quality, ImageCodec::JPEGChroma::full444);
}

} // namespace movlark
