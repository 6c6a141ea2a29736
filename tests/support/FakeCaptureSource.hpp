#pragma once

#include "Capture/CaptureSource.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace movlark::test {

// A recorder with no screen behind it, for tests of what holds a running recording (the MCP
// recording tools, the session context). It "captures" the frames it was given: frameCount()
// reports them at once, the first stopAndCollectFrames() hands them over (after `stopDelay`, to
// widen races) and every later one hands over nothing. It counts its stops, so a test can tell
// that exactly one of two racing stoppers reached the recorder. Thread-safe.
class FakeCaptureSource : public CaptureSource {
public:
    struct Options {
        std::vector<TimestampedFrame> frames;
        double scaleFactor = 1.0;
        Rect effectiveFrame{0, 0, 0, 0};
        bool isRegion = true;
        std::chrono::milliseconds stopDelay{0};
    };

    explicit FakeCaptureSource(Options options) : options_(std::move(options)) {}
    // `count` frames of 4×4 pixels, 1/30 s apart.
    static Options framesOptions(int count);

    int64_t frameCount() const override;
    double scaleFactor() const override { return options_.scaleFactor; }
    Rect effectiveFrame() const override { return options_.effectiveFrame; }
    bool isRegionCapture() const override { return options_.isRegion; }
    std::vector<TimestampedFrame> stopAndCollectFrames() override;
    std::vector<AudioSampleBufferRef> collectAudioSamples() override { return {}; }

    // How many times stopAndCollectFrames() was called.
    int stopCount() const { return stops_.load(); }

private:
    Options options_;
    mutable std::mutex mutex_;
    bool collected_ = false;
    std::atomic<int> stops_{0};
};

} // namespace movlark::test
