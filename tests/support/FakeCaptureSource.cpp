/*
 * Holds scripted frames that are handed over once, with one mutex guarding the handover.
 */
#include "support/FakeCaptureSource.hpp"

#include "support/TestImages.hpp"

#include <thread>

namespace movlark::test {

FakeCaptureSource::Options FakeCaptureSource::framesOptions(int count) {
    Options options;
    // Frame 3 has third colour byte 30 and time 0.1 s; from frame 26 the byte wraps (260 becomes
    // 4).
    for (int i = 0; i < count; ++i)
        options.frames.emplace_back(solidBGRA(4, 4, {0, 0, static_cast<uint8_t>(i * 10), 255}), i / 30.0);
    options.effectiveFrame = Rect{0, 0, 4, 4};
    return options;
}

int64_t FakeCaptureSource::frameCount() const {
    std::lock_guard lock(mutex_);
    return collected_ ? 0 : static_cast<int64_t>(options_.frames.size());
}

std::vector<TimestampedFrame> FakeCaptureSource::stopAndCollectFrames() {
    ++stops_;
    // Sleeps before taking the lock, so racing stoppers overlap and frameCount() is not blocked.
    if (options_.stopDelay.count() > 0) std::this_thread::sleep_for(options_.stopDelay);
    std::lock_guard lock(mutex_);
    if (collected_) return {};
    collected_ = true;
    return std::move(options_.frames);
}

} // namespace movlark::test
