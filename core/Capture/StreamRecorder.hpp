#pragma once

#include "Capture/CaptureSource.hpp"
#include "Platform/CaptureStatistics.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace movlark {

class X11CaptureStream;
class SystemAudioTap;

// What the region and window recorders share: the frame and audio lists under one lock, the time
// base that starts at the first kept frame, and the start/stop lifecycle of the capture stream.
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
    std::vector<TimestampedFrame> stopAndCollectFrames() override;
    std::vector<AudioSampleBufferRef> collectAudioSamples() override;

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

    // A start runs as: beginStart(), work out the geometry (setGeometry), startStream(); a
    // failure before startStream calls abandonStart(). From beginStart on, a stop waits for the
    // start to finish and then ends the capture it began.
    // Throws std::logic_error when the recorder is already starting or recording.
    void beginStart();
    void abandonStart();
    void setGeometry(double scaleFactor, const Rect& effectiveFrame);
    // Resets the time base, starts the capture thread (and the system-audio tap when asked) and
    // returns once capture runs. Throws the platform's error (X11Error) or std::invalid_argument
    // for values that cannot be captured; the recorder is then idle again.
    void startStream(const StreamSetup& setup, bool captureSystemAudio);

    mutable std::mutex lock_; // frames_, audioSamples_, startTime_, startTimeSet_, geometry

private:
    void appendFrame(Image image, double uptimeSeconds);
    void appendAudio(AudioSampleBufferRef buffer);
    void stopCapture();

    std::vector<TimestampedFrame> frames_;
    std::vector<AudioSampleBufferRef> audioSamples_;
    double startTime_ = 0;
    bool startTimeSet_ = false;
    double scaleFactor_ = 2.0;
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
