#pragma once

#include "Capture/CaptureWindow.hpp"
#include "Encoding/CompressedFrameStore.hpp"
#include "Encoding/FrameTimeline.hpp"
#include "Encoding/FrameWriting.hpp"
#include "Platform/DisplayProvider.hpp"
#include "Recording/RecordingClock.hpp"
#include "Recording/RecordingError.hpp"
#include "Types/Geometry.hpp"
#include "Types/Image.hpp"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace movlark {

class X11CaptureStream;
class X11Connection;

// The capture engine of one interactive recording: an X11CaptureStream whose frames become JPEG
// blobs (quality 0.85, full-resolution chroma) in a frame writer (a DiskFrameWriter in the
// private temporary folder by default), each with its capture time on the recording clock. It
// watches the free space of the private folder, writing only every other frame under 1 GiB and
// raising isDiskCritical() under 256 MiB, and remembers when the picture last changed.
//
// One lock guards the writer, counters, flags, change time and timeline; the whole per-frame
// step (compression and append included) runs under it on the capture thread. Lock order: the
// recorder's lock before the writer's.
//
// Starts and the stop block (the platform's asynchronous calls); call them off the main thread.
// A stop that arrives while a start is still setting up waits for it and then ends the capture
// it began.
class ScreenRecorder {
public:
    using DiskSpaceProvider = std::function<std::optional<uint64_t>()>;
    using FrameWriterFactory = std::function<std::unique_ptr<FrameWriting>()>;

    // What a stop hands over: the blobs, and when each was captured. The store is never null.
    struct Recording {
        std::shared_ptr<CompressedFrameStore> store;
        FrameTimeline timeline;
    };

    static constexpr double kJPEGQuality = 0.85;
    static constexpr double kRegionWidthCapPoints = 900;
    static constexpr double kFullWidthCapPoints = 1920;
    static constexpr uint64_t kConstrainedBytes = 1'073'741'824; // 1 GiB
    static constexpr uint64_t kCriticalBytes = 268'435'456;      // 256 MiB
    static constexpr int64_t kDiskCheckInterval = 60;            // ingested frames

    // `clock` is the recording clock frame times are read on; the annotation store's, so both
    // share origin and pauses. A start begins it unless it already runs; none: a clock of its
    // own on the capture stream's uptime.
    explicit ScreenRecorder(std::shared_ptr<RecordingClock> clock = nullptr);
    // Stops a capture still running and discards a writer still held (the owner normally stops
    // and collects first).
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // `region` in points, local to `screen` (top-left origin). Width capped at 900 points.
    // Throws RecordingError (frameStoreUnavailable, noDisplay), or the platform's error
    // (X11Error, std::invalid_argument).
    void start(const Rect& region, const DisplayInfo& screen, int fps, bool showCursor);
    // The whole display of `fullScreen`. Width capped at 1920 points.
    void start(const DisplayInfo& fullScreen, int fps, bool showCursor);
    // One window: its captureTarget's contents. Width capped at 1920 points.
    void start(const CaptureWindow& window, int fps, bool showCursor);

    // Stops the capture and returns every blob written since the start with its times (the end
    // is the recording clock at the stop). Empty in-memory store without a writer (never
    // started, second call) or when finalising fails. Never throws.
    Recording stopAndCollectFrameStore();

    void pause();
    // Also asks the stream for a frame at once, so the picture after the pause gets its own
    // capture time even when it shows what the last frame before the pause did.
    void resume();
    bool isDiskCritical() const;
    double secondsSinceLastChange() const;
    int lostFrames() const;
    // The system's reason the first lost frame could not be written ("No space left on
    // device"); empty while no frame was lost.
    std::string writeFailure() const;
    // A window capture whose window was closed (destroyed, not merely unmapped): true from the
    // first check after the grabs began to fail. Its recording then ends where the window went:
    // the timeline a stop hands over ends at the first failed grab, not at the stop. Any thread;
    // asks the X server while the grabs fail.
    bool isTargetGone();

    // The first step of every start: makes a writer with the factory (RecordingError::
    // frameStoreUnavailable when it throws, after logging why), installs it with a fresh
    // timeline, resets the counters and disk flags (not the pause), then discards the previous
    // writer.
    void prepareFrameStore();

    // The stream's frame callback: drops the frame while paused, else ingests it.
    void deliverFrame(const Image& image, double uptimeSeconds);
    // The per-frame step, with the frame's steady grab time.
    void ingestFrame(const Image& image, double uptimeSeconds);

    // The seams: free bytes of the temporary volume, and the writer made at each start.
    void setAvailableDiskSpaceProvider(DiskSpaceProvider provider);
    void setFrameWriterFactory(FrameWriterFactory factory);

    // Pixel size for a capture area: capped to `maxWidthPoints` wide (aspect kept), times
    // `scale`, truncated and made even.
    static std::pair<int64_t, int64_t> captureDimensions(Size pointSize, double scale, double maxWidthPoints);
    // Free bytes (statvfs f_bavail × f_frsize) of the private temporary folder; none when it
    // cannot be read.
    static std::optional<uint64_t> availableDiskSpace();
    // JPEG bytes at `quality`, 4:4:4 chroma; none on failure.
    static std::optional<std::vector<uint8_t>> compress(const Image& image, double quality);

    const std::shared_ptr<RecordingClock>& clock() const { return clock_; }

private:
    struct StreamPlan;
    void startWith(const std::function<StreamPlan()>& makePlan);
    void startStream(const StreamPlan& plan);
    // With lifecycleMutex_ held: whether the X server still knows `window` (true when it cannot
    // be asked).
    bool windowExistsLocked(uint32_t window);
    void stopStream();

    bool ownsClock_ = false;
    std::shared_ptr<RecordingClock> clock_;

    mutable std::mutex lock_;
    std::unique_ptr<FrameWriting> frameWriter_;
    FrameTimeline timeline_;
    bool isPaused_ = false;
    bool isDiskConstrained_ = false;
    bool diskCritical_ = false;
    int64_t dropCounter_ = 0;
    int64_t ingestedFrameCount_ = 0;
    int lostFrameCount_ = 0;
    bool hasLoggedWriteFailure_ = false;
    std::string writeFailure_;
    std::optional<std::vector<uint8_t>> lastFrameData_;
    double lastChangeTime_ = 0; // steady seconds
    DiskSpaceProvider availableDiskSpaceProvider_;
    FrameWriterFactory frameWriterFactory_;

    // The stream's lifecycle, apart from the frame lock (a stop waits for a start here).
    enum class Phase { idle, starting, running };
    std::mutex lifecycleMutex_;
    std::condition_variable lifecycleChanged_;
    Phase phase_ = Phase::idle;
    bool stopRequested_ = false;
    std::unique_ptr<X11CaptureStream> stream_;
    uint32_t capturedWindow_ = 0;          // the window of a window capture; 0 for the screen
    std::optional<double> targetGoneAt_;   // uptime of the first failed grab of a closed window
    std::unique_ptr<X11Connection> probe_; // asks whether the window still exists; lazily
};

} // namespace movlark
