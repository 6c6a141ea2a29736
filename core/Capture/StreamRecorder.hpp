#pragma once

#include "Capture/CaptureSource.hpp"
#include "Platform/CaptureStatistics.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace movlark {

class X11CaptureStream;
class SystemAudioTap;

// What the region and window recorders share: the frame and audio lists under one lock (the
// frames kept compressed, see StoredFrames), the time base that starts at the first kept frame,
// and the start/stop lifecycle of the capture stream.
//
// Frames come from one serial capture thread per recorder, so the list is always in timestamp
// order. A stop that arrives while a start is still setting up waits for the start, which then
// stops the capture it made at once; no capture thread outlives its recorder.
class StreamRecorder : public CaptureSource {
public:
    StreamRecorder();
    ~StreamRecorder() override;
    StreamRecorder(const StreamRecorder&) = delete;
    StreamRecorder& operator=(const StreamRecorder&) = delete;

    int64_t frameCount() const override;
    double scaleFactor() const override;
    Rect effectiveFrame() const override;
    // Decodes what stopAndKeepFrames hands over.
    std::vector<TimestampedFrame> stopAndCollectFrames() override;
    StoredFrames stopAndKeepFrames() override;
    std::vector<AudioSampleBufferRef> collectAudioSamples() override;
    std::optional<double> clockOrigin() const override;

    // What the capture thread has done so far (zeros before a start).
    CaptureStatistics statistics() const;

protected:
    struct StreamSetup {
        uint32_t window = 0;            // 0: the screen
        std::optional<Rect> sourceRect; // X pixels; see X11CaptureStream::Configuration
        int64_t outputWidth = 0;
        int64_t outputHeight = 0;
        int fps = 0;
        bool showCursor = false;
    };

    // A start: `plan` works out the geometry (calls setGeometry) and fills in the stream's window,
    // source and output size; the frame rate and cursor come from the arguments (a smoothed
    // cursor is drawn later, so the stream leaves it out). Then the time base is reset, the
    // capture thread (and the system-audio tap when asked) starts, and this returns once capture
    // runs. From the start on, a stop waits for it to finish and then ends the capture it began.
    // Throws std::logic_error when the recorder is already starting or recording; whatever `plan`
    // throws; the platform's error (X11Error) or std::invalid_argument for values that cannot be
    // captured. After a throw the recorder is idle again.
    void startCapture(int fps, bool showCursor, bool cursorSmoothing, bool captureSystemAudio,
                      const std::function<void(StreamSetup&)>& plan);
    void setGeometry(double scaleFactor, const Rect& effectiveFrame);

    mutable std::mutex lock_; // frames_, audioSamples_, startTime_, startTimeSet_, geometry

private:
    void beginStart();
    void abandonStart();
    void startStream(const StreamSetup& setup, bool captureSystemAudio);
    void appendFrame(Image image, double uptimeSeconds);
    void appendAudio(AudioSampleBufferRef buffer);
    // Waits, at most kFirstSoundWait, until the system-audio tap has delivered.
    void awaitFirstSound();
    static constexpr std::chrono::milliseconds kFirstSoundWait{2500};
    void stopCapture();
    // With lock_ held. A picture that could no longer be grabbed (its window closed) ended when the
    // grabs began to fail, not at the stop.
    void holdLastFrameUntil(double stoppedAt);

    // Compressed as they arrive: a recording's length costs disk past the builder's budget, not memory.
    StoredFramesBuilder frames_;
    std::vector<AudioSampleBufferRef> audioSamples_;
    std::condition_variable soundArrived_; // with lock_: audioSamples_ grew
    double startTime_ = 0;
    bool startTimeSet_ = false;
    std::optional<double> grabsFailingSince_; // uptime; from the stream at the stop
    double scaleFactor_ = 2.0;
    int fps_ = 30;
    Rect effectiveFrame_;

    enum class Phase { idle, starting, running };
    mutable std::mutex lifecycleMutex_;
    std::condition_variable lifecycleChanged_;
    Phase phase_ = Phase::idle;
    bool stopRequested_ = false;
    std::unique_ptr<X11CaptureStream> stream_;
    std::unique_ptr<SystemAudioTap> audioTap_;
    CaptureStatistics lastStatistics_;
};

} // namespace movlark
