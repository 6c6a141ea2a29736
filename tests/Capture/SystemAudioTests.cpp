#include "Capture/RegionRecorder.hpp"
#include "Capture/SystemAudioTap.hpp"

#include "CaptureTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// A tap that delivers three buffers as soon as it starts. The buffers are opaque handles here:
// shared pointers to ints standing in for audio the recorder never looks into.
class FakeTap : public SystemAudioTap {
public:
    explicit FakeTap(std::atomic<int>& live) : live_(live) {}
    void start(BufferHandler onBuffer) override {
        ++live_;
        for (int i = 0; i < 3; ++i) {
            auto owner = std::make_shared<int>(i);
            onBuffer(AudioSampleBufferRef(owner, reinterpret_cast<const AudioSampleBuffer*>(owner.get())));
        }
    }
    void stop() override { --live_; }

private:
    std::atomic<int>& live_;
};

class SystemAudioTest : public XvfbTest {};

TEST_F(SystemAudioTest, RecordersCollectTheTapsBuffersOnlyWhenAsked) {
    std::atomic<int> live{0}, made{0};
    auto previous = SystemAudioTap::setFactory([&] {
        ++made;
        return std::make_unique<FakeTap>(live);
    });
    {
        RegionRecorder silent;
        silent.start({0, 0, 100, 100}, 10, false, false, false);
        silent.stopAndCollectFrames();
        EXPECT_EQ(made, 0);
        EXPECT_TRUE(silent.collectAudioSamples().empty());

        RegionRecorder withAudio;
        withAudio.start({0, 0, 100, 100}, 10, false, false, true);
        EXPECT_EQ(live, 1);
        withAudio.stopAndCollectFrames();
        EXPECT_EQ(live, 0) << "the tap outlived the recording";
        auto buffers = withAudio.collectAudioSamples();
        ASSERT_EQ(buffers.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(*reinterpret_cast<const int*>(buffers[i].get()), i);
        EXPECT_TRUE(withAudio.collectAudioSamples().empty());
    }

    // Without an audio layer a recording that asks for system audio goes on without it.
    SystemAudioTap::setFactory({});
    LogCapture log;
    RegionRecorder recorder;
    recorder.start({0, 0, 100, 100}, 10, false, false, true);
    EXPECT_TRUE(log.contains("MovlarkCore: system audio capture is not available; recording without it"));
    EXPECT_TRUE(eventually([&] { return recorder.frameCount() > 0; }));
    EXPECT_TRUE(recorder.collectAudioSamples().empty());
    SystemAudioTap::setFactory(previous);
}

} // namespace
} // namespace movlark::test
