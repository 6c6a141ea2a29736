/*
 * Makes recordings by arithmetic on the steady clock: a recorder notes its start, and when stopped
 * works out how many frames have come due and draws them all at once. start() publishes each
 * recorder's origin in the shared State, where the microphone finds the beginning of its tone, so
 * pictures and both sounds share one time zero. Frames must be collected before system audio,
 * because the stop fixes where the sound ends.
 */
#include "TestDoubles/SyntheticScriptCapture.hpp"

#include "Audio/SyntheticAudioGenerator.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace movlark {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A tone from `from` to `to` (steady seconds), empty when that is no time at all.
AudioTrack tone(double frequency, double from, double to) {
    // The negated test also turns a NaN bound into an empty track. A recording stopped after 0.6 s
    // is silent, since its sound would end 0.4 s before it began.
    if (!(to > from)) return {};
    const AudioFormat format;
    return SyntheticAudioGenerator::sine(frequency, to - from, format, 4800,
                                         MediaTime::fromSeconds(from, format.sampleRate));
}

class SyntheticRecorder : public CaptureSource {
public:
    SyntheticRecorder(int index, int width, int height, int fps, bool systemAudio)
        : index_(index), width_(width), height_(height), fps_(fps), systemAudio_(systemAudio),
          origin_(steadySeconds()) {}

    int64_t frameCount() const override {
        std::lock_guard lock(mutex_);
        // Once stopped, the frames have been handed over and the live count drops to zero.
        if (stoppedAt_) return 0;
        return framesUntil(steadySeconds());
    }
    double scaleFactor() const override { return 1.0; }
    Rect effectiveFrame() const override { return {0, 0, double(width_), double(height_)}; }
    bool isRegionCapture() const override { return true; }
    std::optional<double> clockOrigin() const override { return origin_; }

    std::vector<TimestampedFrame> stopAndCollectFrames() override {
        std::lock_guard lock(mutex_);
        // Only the first stop delivers frames. A repeat must not move stoppedAt_, which also sets
        // the length of the system tone.
        if (stoppedAt_) return {};
        stoppedAt_ = steadySeconds();
        const int64_t count = framesUntil(*stoppedAt_);
        std::vector<TimestampedFrame> frames;
        frames.reserve(static_cast<std::size_t>(count));
        for (int64_t i = 0; i < count; ++i)
            frames.emplace_back(picture(i), static_cast<double>(i) / fps_);
        return frames;
    }

    std::vector<AudioSampleBufferRef> collectAudioSamples() override {
        std::lock_guard lock(mutex_);
        std::vector<AudioSampleBufferRef> refs;
        // Without a stop time the tone has no end, so a call before stopAndCollectFrames() gives
        // nothing.
        if (!systemAudio_ || !stoppedAt_) return refs;
        for (AudioSampleBuffer& buffer : tone(SyntheticScriptCapture::systemToneHz, origin_,
                                              *stoppedAt_ - SyntheticScriptCapture::soundEndsEarly))
            refs.push_back(std::make_shared<const AudioSampleBuffer>(std::move(buffer)));
        return refs;
    }

private:
    int64_t framesUntil(double now) const {
        // Frame 0 is due at the origin itself, hence the added one. At 10 fps, 0.25 s gives
        // floor(2.5) + 1 = 3 frames, at 0, 0.1 and 0.2 s. The count is therefore at least 1, even
        // for an immediate stop.
        return static_cast<int64_t>(std::floor(std::max(now - origin_, 0.0) * fps_)) + 1;
    }

    Image picture(int64_t frame) const {
        static const uint8_t colours[3][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}}; // BGRA
        const uint8_t* colour = colours[index_ % 3];
        std::vector<uint8_t> pixels(static_cast<std::size_t>(width_) * height_ * 4);
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            std::copy(colour, colour + 4, pixels.begin() + static_cast<std::ptrdiff_t>(i));
        const int square = SyntheticScriptCapture::squareSize;
        const int travel = std::max(width_ - square, 1);
        // The left edge wraps at travel: for a width of 100 travel is 84, so frame 20 stands at 80
        // and frame 21 is back at 0. A picture no wider than the square gets a travel of 1, which
        // keeps the modulo defined and the square at 0.
        const int left = static_cast<int>((frame * SyntheticScriptCapture::squareStep) % travel);
        const int top = std::max((height_ - square) / 2, 0);
        // The upper bounds clip the square when the picture is smaller than it, so no write goes
        // past a row or the buffer.
        for (int y = top; y < std::min(top + square, height_); ++y)
            for (int x = left; x < std::min(left + square, width_); ++x)
                std::fill_n(pixels.begin() + (static_cast<std::ptrdiff_t>(y) * width_ + x) * 4, 4,
                            uint8_t{255});
        return Image::adopt(width_, height_, std::move(pixels));
    }

    const int index_, width_, height_, fps_;
    const bool systemAudio_;
    const double origin_;
    mutable std::mutex mutex_;
    std::optional<double> stoppedAt_;
};

// Reports a real start instant, as a working capture would, but has no events to hand over.
class NoEvents : public ScriptEventCapture {
public:
    bool start() override {
        startedAt_ = steadySeconds();
        return true;
    }
    std::optional<double> startInstant() const override { return startedAt_; }
    std::vector<InputEvent> stopAndCollectEvents() override { return {}; }

private:
    std::optional<double> startedAt_;
};

class ToneMicrophone : public ScriptMicrophone {
public:
    explicit ToneMicrophone(std::shared_ptr<SyntheticScriptCapture::State> state)
        : state_(std::move(state)) {}
    void start() override { running_ = true; }
    AudioTrack stopAndCollect() override {
        if (!running_) return {};
        // Clearing the flag makes a second stop without a new start return an empty track.
        running_ = false;
        std::optional<double> origin;
        {
            // The origin is read at the stop, not in start(): the microphone is made before its
            // recorder starts, so an earlier read would find no origin or that of the previous
            // recording.
            std::lock_guard lock(state_->mutex);
            origin = state_->latestOrigin;
        }
        if (!origin) return {};
        return tone(SyntheticScriptCapture::micToneHz, *origin,
                    steadySeconds() - SyntheticScriptCapture::soundEndsEarly);
    }

private:
    std::shared_ptr<SyntheticScriptCapture::State> state_;
    bool running_ = false;
};

// Drops the fraction, so 100.9 points become 100 pixels and 0.9 is refused. The negated range
// check refuses NaN too, and it must come before the cast, which is undefined for values an int
// cannot hold.
int pixels(double points, const char* what) {
    const double whole = std::trunc(points);
    if (!(whole >= 1 && whole <= 16384))
        throw std::invalid_argument(std::string("synthetic capture: bad ") + what);
    return static_cast<int>(whole);
}

} // namespace

std::shared_ptr<CaptureSource> SyntheticScriptCapture::start(const Rect& area, int fps, bool systemAudio) {
    if (fps < 1) throw std::invalid_argument("synthetic capture: fps must be at least 1");
    // Sizes are checked before the shared state is touched, so a refused request uses up no
    // recording number and the colour order stays as it was.
    const int width = pixels(area.width, "width"), height = pixels(area.height, "height");
    // One lock covers both the number and the origin, so latestOrigin belongs to the recording
    // with the highest number even when two start at once.
    std::lock_guard lock(state_->mutex);
    auto recorder =
        std::make_shared<SyntheticRecorder>(state_->recordings++, width, height, fps, systemAudio);
    state_->latestOrigin = recorder->clockOrigin();
    return recorder;
}

std::shared_ptr<CaptureSource> SyntheticScriptCapture::startWindowRecorder(const WindowRequest& request) {
    // windowSourceRect wins over cropRect, and the whole window frame is the last resort. Only the
    // width and height matter to start(); the position is ignored.
    Rect area = request.window.frame;
    if (request.windowSourceRect)
        area = *request.windowSourceRect;
    else if (request.cropRect)
        area = *request.cropRect;
    return start(area, request.fps, request.captureSystemAudio);
}

std::shared_ptr<CaptureSource> SyntheticScriptCapture::startRegionRecorder(const RegionRequest& request) {
    return start(request.region, request.fps, request.captureSystemAudio);
}

std::shared_ptr<ScriptEventCapture> SyntheticScriptCapture::makeEventCapture() {
    return std::make_shared<NoEvents>();
}

std::shared_ptr<ScriptMicrophone> SyntheticScriptCapture::makeMicrophone() {
    // Sharing state_ keeps it alive for a microphone that outlasts this capture object.
    return std::make_shared<ToneMicrophone>(state_);
}

} // namespace movlark
