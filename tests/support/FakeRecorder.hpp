#pragma once

#include "Capture/CaptureSource.hpp"
#include "Types/AudioSampleBuffer.hpp"

#include <mutex>
#include <optional>
#include <vector>

namespace movlark::test {

// A script recorder with no screen behind it: it "captures" the frames and audio it was given,
// reports them through the CaptureSource calls and counts its stops and clean-ups. The first
// stopAndCollectFrames() hands the frames over, later ones nothing. Thread-safe.
class FakeRecorder : public CaptureSource {
public:
    struct Options {
        std::vector<TimestampedFrame> frames;
        AudioTrack systemAudio;
        double scaleFactor = 1.0;
        Rect effectiveFrame{};
        bool isRegion = true;
        // The frames' time zero on the test's clock; none: the recorder does not know it.
        std::optional<double> clockOrigin;
    };

    explicit FakeRecorder(Options options) : options_(std::move(options)) {}

    int64_t frameCount() const override {
        std::lock_guard lock(mutex_);
        return collected_ ? 0 : static_cast<int64_t>(options_.frames.size());
    }
    double scaleFactor() const override { return options_.scaleFactor; }
    Rect effectiveFrame() const override { return options_.effectiveFrame; }
    bool isRegionCapture() const override { return options_.isRegion; }
    std::optional<double> clockOrigin() const override { return options_.clockOrigin; }
    std::vector<TimestampedFrame> stopAndCollectFrames() override {
        std::lock_guard lock(mutex_);
        ++stops_;
        if (collected_) return {};
        collected_ = true;
        return options_.frames;
    }
    std::vector<AudioSampleBufferRef> collectAudioSamples() override {
        std::vector<AudioSampleBufferRef> refs;
        for (const AudioSampleBuffer& buffer : options_.systemAudio)
            refs.push_back(std::make_shared<const AudioSampleBuffer>(buffer));
        return refs;
    }
    void cleanup() override {
        std::lock_guard lock(mutex_);
        ++cleanups_;
    }

    int stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    int cleanups() const {
        std::lock_guard lock(mutex_);
        return cleanups_;
    }

private:
    Options options_;
    mutable std::mutex mutex_;
    bool collected_ = false;
    int stops_ = 0;
    int cleanups_ = 0;
};

} // namespace movlark::test
