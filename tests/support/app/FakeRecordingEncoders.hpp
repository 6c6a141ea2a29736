#pragma once

#include "Foundation/CurrentTask.hpp"
#include "Encoding/OutputFormat.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "Encoding/VideoEncoderError.hpp"
#include "Recording/RecordingEncoders.hpp"
#include "support/GIFFixtureWriter.hpp"
#include "support/TestImages.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace movlark::test {

// Encoders that write a file of a set size per pass (the last size repeats) and keep each
// request. A pass can be made to fail (false), throw, or wait until released or cancelled.
class FakeRecordingEncoders : public RecordingEncoders {
public:
    struct Call {
        int fps;
        int maxFps;
        bool frameDiffing;
        bool deduplicate;
        OutputFormat format;
        int64_t loopCount;
        WebPAnimationEncoder::Quality webpQuality;
        bool hasTransform;
        int64_t frames;
        std::filesystem::path destination;
    };

    bool encodeAnimation(const Request& request) override { return encode(request); }
    bool encodeVideo(const Request& request) override { return encode(request); }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    void waitForCall(size_t count = 1) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_.size() >= count; });
    }

    std::vector<int64_t> sizes{1000};
    // When set, each pass writes a real GIF (an MP4 for a video request, through the real video
    // encoder) of this many 4×4 frames instead (the last count repeats), so readers of the file
    // see what a pass kept; `sizes` is then unused.
    std::vector<int> gifFrames;
    // Pass (1-based) that returns false, or throws `error`; 0: none.
    int failOnPass = 0;
    int throwOnPass = 0;
    std::function<void()> error = [] { throw std::runtime_error("disk on fire"); };

private:
    bool encode(const Request& request) {
        size_t pass;
        {
            std::unique_lock lock(mutex_);
            calls_.push_back({request.fps, request.maxFps, request.frameDiffing, request.deduplicate,
                              request.format, request.loopCount, request.webpQuality,
                              static_cast<bool>(request.frameTransform),
                              request.frameStore ? request.frameStore->count() : 0, request.destination});
            pass = calls_.size();
            changed_.notify_all();
            while (held_) {
                if (CurrentTask::isCancelled()) throw CancellationError();
                changed_.wait_for(lock, std::chrono::milliseconds(5));
            }
        }
        CurrentTask::checkCancelled();
        if (request.progress) request.progress(1, 2);
        if (static_cast<int>(pass) == throwOnPass) error();
        if (static_cast<int>(pass) == failOnPass) return false;
        int64_t size = sizes[std::min(pass, sizes.size()) - 1];
        writePass(request.destination, pass, size, isVideoFormat(request.format));
        if (request.progress) request.progress(2, 2);
        return true;
    }

    void writePass(const std::filesystem::path& destination, size_t pass, int64_t size, bool video) const {
        if (gifFrames.empty()) {
            std::ofstream(destination, std::ios::binary) << std::string(static_cast<size_t>(size), 'x');
            return;
        }
        const int frames = gifFrames[std::min(pass, gifFrames.size()) - 1];
        if (video) {
            std::vector<ProcessedFrame> pictures;
            for (int i = 0; i < frames; ++i)
                pictures.push_back({solidBGRA(16, 16, {uint8_t(i * 20), 0, 0, 255}), 0.1, {}});
            VideoEncoder::encode(pictures, 10, {}, destination);
            return;
        }
        std::ofstream out(destination, std::ios::binary);
        GIFFixture gif{4, 4, {{0, 0, 0}, {255, 255, 255}}, {}, true};
        for (int i = 0; i < frames; ++i)
            gif.images.push_back(solidGIFImage(0, 0, 4, 4, uint8_t(i % 2)));
        const std::vector<uint8_t> bytes = gif.bytes();
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    bool held_ = false;
};

} // namespace movlark::test
