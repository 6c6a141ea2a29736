#include "Capture/StreamRecorder.hpp"

#include "Capture/SystemAudioTap.hpp"
#include "Foundation/CurrentTask.hpp"
#include "Encoding/LosslessFrameCodec.hpp"
#include "Platform/Log.hpp"
#include "Platform/X11CaptureStream.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace movlark {

StreamRecorder::StreamRecorder() = default;
StreamRecorder::~StreamRecorder() {
    stopCapture();
}

int64_t StreamRecorder::frameCount() const {
    std::lock_guard lock(lock_);
    return static_cast<int64_t>(frames_.size());
}

double StreamRecorder::scaleFactor() const {
    std::lock_guard lock(lock_);
    return scaleFactor_;
}

Rect StreamRecorder::effectiveFrame() const {
    std::lock_guard lock(lock_);
    return effectiveFrame_;
}

std::optional<double> StreamRecorder::clockOrigin() const {
    std::lock_guard lock(lock_);
    if (!startTimeSet_) return std::nullopt;
    return startTime_;
}

void StreamRecorder::setGeometry(double scaleFactor, const Rect& effectiveFrame) {
    std::lock_guard lock(lock_);
    scaleFactor_ = scaleFactor;
    effectiveFrame_ = effectiveFrame;
}

void StreamRecorder::appendFrame(Image image, double uptimeSeconds) {
    // Compressed on the capture thread, outside the lock; dropping the picture then hands its
    // buffer back to the pool for the next grab.
    const std::vector<uint8_t> blob = LosslessFrameCodec::encode(image);
    image = Image();
    std::lock_guard lock(lock_);
    if (!startTimeSet_) {
        startTime_ = uptimeSeconds;
        startTimeSet_ = true;
    }
    double time = uptimeSeconds - startTime_;
    try {
        frames_.appendEncoded(blob, {time, time, std::nullopt});
    } catch (const std::system_error& error) {
        // The frame file refused it (a full disk): the frame before stays on screen instead.
        log::warning(std::string("MovlarkCore: a captured frame could not be kept: ") + error.what());
    }
}

void StreamRecorder::appendAudio(AudioSampleBufferRef buffer) {
    if (!buffer) return;
    {
        std::lock_guard lock(lock_);
        audioSamples_.push_back(std::move(buffer));
    }
    soundArrived_.notify_all();
}

void StreamRecorder::awaitFirstSound() {
    // An output that was idle renders up to two seconds ahead before it listens again; a busy one
    // delivers within its latency. Past the bound the picture starts anyway.
    std::unique_lock lock(lock_);
    soundArrived_.wait_for(lock, kFirstSoundWait, [&] { return !audioSamples_.empty(); });
}

void StreamRecorder::beginStart() {
    std::lock_guard lifecycle(lifecycleMutex_);
    if (phase_ != Phase::idle) throw std::logic_error("the recorder is already recording");
    phase_ = Phase::starting;
    stopRequested_ = false;
}

void StreamRecorder::abandonStart() {
    {
        std::lock_guard lifecycle(lifecycleMutex_);
        phase_ = Phase::idle;
    }
    lifecycleChanged_.notify_all();
}

void StreamRecorder::startCapture(int fps, bool showCursor, bool cursorSmoothing, bool captureSystemAudio,
                                  const std::function<void(StreamSetup&)>& plan) {
    beginStart();
    StreamSetup setup;
    try {
        plan(setup);
        setup.fps = fps;
        {
            std::lock_guard lock(lock_);
            fps_ = fps;
        }
        setup.showCursor = showCursor && !cursorSmoothing;
    } catch (...) {
        abandonStart();
        throw;
    }
    startStream(setup, captureSystemAudio);
}

void StreamRecorder::startStream(const StreamSetup& setup, bool captureSystemAudio) {
    {
        std::lock_guard lock(lock_);
        startTime_ = 0;
        startTimeSet_ = false;
        grabsFailingSince_.reset();
    }
    auto settle = [&](Phase phase) {
        {
            std::lock_guard lifecycle(lifecycleMutex_);
            phase_ = phase;
        }
        lifecycleChanged_.notify_all();
    };

    std::unique_ptr<X11CaptureStream> stream;
    std::unique_ptr<SystemAudioTap> tap;
    try {
        if (setup.outputWidth > std::numeric_limits<int>::max() ||
            setup.outputHeight > std::numeric_limits<int>::max())
            throw std::invalid_argument("the frames would be too large to capture");
        X11CaptureStream::Configuration configuration;
        configuration.window = setup.window;
        configuration.sourceRect = setup.sourceRect;
        configuration.outputWidth = static_cast<int>(setup.outputWidth);
        configuration.outputHeight = static_cast<int>(setup.outputHeight);
        configuration.fps = setup.fps;
        configuration.showCursor = setup.showCursor;
        // The sound starts first and the picture once sound flows: connecting to the sound server
        // and waking an idle output take a while, and sound from then on would be missing from
        // the first frames (and an idle output would play a sound started meanwhile late).
        // What arrives before the first frame is cut off when the track is assembled.
        if (captureSystemAudio) {
            tap = SystemAudioTap::make();
            if (tap) {
                tap->start([this](AudioSampleBufferRef buffer) { appendAudio(std::move(buffer)); });
                awaitFirstSound();
            } else {
                log::warning("MovlarkCore: system audio capture is not available; recording without it");
            }
        }
        stream = std::make_unique<X11CaptureStream>(
            configuration, [this](Image image, double uptime) { appendFrame(std::move(image), uptime); });
        stream->start();
    } catch (...) {
        if (stream) stream->stop();
        if (tap) tap->stop();
        settle(Phase::idle);
        throw;
    }

    bool stopNow = false;
    {
        std::lock_guard lifecycle(lifecycleMutex_);
        stopNow = stopRequested_;
        if (!stopNow) {
            stream_ = std::move(stream);
            audioTap_ = std::move(tap);
            phase_ = Phase::running;
        }
    }
    if (stopNow) {
        // A stop came in while we were setting up: it is waiting for us to end what we began.
        stream->stop();
        if (tap) tap->stop();
        {
            std::lock_guard lock(lock_);
            lastStatistics_ = stream->statistics();
        }
        settle(Phase::idle);
        return;
    }
    lifecycleChanged_.notify_all();
}

void StreamRecorder::stopCapture() {
    std::unique_ptr<X11CaptureStream> stream;
    std::unique_ptr<SystemAudioTap> tap;
    {
        std::unique_lock lifecycle(lifecycleMutex_);
        if (phase_ == Phase::starting) {
            stopRequested_ = true;
            lifecycleChanged_.wait(lifecycle, [&] { return phase_ != Phase::starting; });
        }
        stream = std::move(stream_);
        tap = std::move(audioTap_);
        phase_ = Phase::idle;
    }
    if (stream) {
        stream->stop();
        std::lock_guard lock(lock_);
        lastStatistics_ = stream->statistics();
        grabsFailingSince_ = stream->failingSince();
    }
    if (tap) tap->stop();
}

std::vector<TimestampedFrame> StreamRecorder::stopAndCollectFrames() {
    // A stop never fails: a cancellation of the caller's task is for what it does next (a token
    // without a stop state is never cancelled).
    const CurrentTask::Scope uncancellable{std::stop_token()};
    return stopAndKeepFrames().decodeAll();
}

StoredFrames StreamRecorder::stopAndKeepFrames() {
    const double stoppedAt = X11CaptureStream::uptimeSeconds();
    stopCapture();
    std::lock_guard lock(lock_);
    holdLastFrameUntil(stoppedAt);
    return frames_.finish();
}

void StreamRecorder::holdLastFrameUntil(double stoppedAt) {
    // The stream hands a frame over only when the picture changes, so the last one stayed on
    // screen until the stop: without its duration the still stretch at the end would be lost.
    // It was on screen for at least the grab slot it was taken in.
    if (frames_.empty() || frames_.back().duration) return;
    StoredFrameTime& last = frames_.back();
    const double slot = 1.0 / std::max(fps_, 1);
    const double shownUntil = grabsFailingSince_ ? std::min(stoppedAt, *grabsFailingSince_) : stoppedAt;
    last.duration = std::max(shownUntil - startTime_ - last.timestamp, slot);
}

std::vector<AudioSampleBufferRef> StreamRecorder::collectAudioSamples() {
    std::lock_guard lock(lock_);
    return std::exchange(audioSamples_, {});
}

CaptureStatistics StreamRecorder::statistics() const {
    {
        std::lock_guard lifecycle(lifecycleMutex_);
        if (stream_) return stream_->statistics();
    }
    std::lock_guard lock(lock_);
    return lastStatistics_;
}

} // namespace movlark
