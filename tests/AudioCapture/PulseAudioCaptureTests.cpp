/*
 * Checks microphone and system-audio capture against a private PulseAudio server with a null sink
 * and, where a test wants one, a sine source as the input. Captured tracks are judged by their
 * total length, loudness and time order rather than by exact samples, since block sizes and start
 * times vary. The session has to be running before a recorder, capture or tap is opened.
 */
#include "Audio/MicRecorder.hpp"
#include "Capture/PulseSystemAudioTap.hpp"
#include "Audio/SyntheticAudioGenerator.hpp"
#include "Platform/PulseAudioCapture.hpp"
#include "support/PulseAudioSession.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace movlark {
namespace MOVLARK_UNITY_ID {

double seconds(const AudioTrack& track) {
    double total = 0;
    for (const AudioSampleBuffer& buffer : track)
        total += double(buffer.frameCount()) / buffer.format().sampleRate;
    return total;
}

// Root mean square over the samples of all channels together, 0 for an empty buffer. A sine of
// amplitude 0.5 gives 0.5 / √2, about 0.354.
double rms(const AudioSampleBuffer& buffer) {
    EXPECT_EQ(buffer.format().sampleType, AudioFormat::SampleType::float32);
    size_t count = buffer.bytes().size() / 4;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
        float sample;
        std::memcpy(&sample, buffer.bytes().data() + i * 4, 4);
        sum += double(sample) * sample;
    }
    return count ? std::sqrt(sum / double(count)) : 0;
}

// Times must strictly increase, so two buffers with the same time fail; a track of no or one
// buffer passes.
bool inTimeOrder(const AudioTrack& track) {
    for (size_t i = 1; i < track.size(); ++i)
        if (!(track[i - 1].presentationTime() < track[i].presentationTime())) return false;
    return true;
}

TEST(PulseAudioCapture, RecordsTheSineSourceAsTheMicrophone) {
    test::PulseAudioSession pulse;
    ASSERT_TRUE(pulse.started());
    MicRecorder recorder;
    recorder.start();
    // The sine source delivers in large blocks, so the amount collected varies around the time
    // recorded.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    AudioTrack samples = recorder.stopAndCollect();
    EXPECT_GT(seconds(samples), 0.5);
    EXPECT_LT(seconds(samples), 4.5);
    EXPECT_TRUE(inTimeOrder(samples));
    double loudest = 0;
    for (const AudioSampleBuffer& buffer : samples)
        loudest = std::max(loudest, rms(buffer));
    EXPECT_GT(loudest, 0.01);

    // Nothing is kept once stopped.
    ASSERT_FALSE(samples.empty());
    // Hands the recorder a real buffer by hand after the stop, so an empty result shows that it
    // was dropped, not that none came.
    recorder.captureOutput(samples.front());
    EXPECT_TRUE(recorder.stopAndCollect().empty());
    // A stopped recorder can record again.
    EXPECT_NO_THROW(recorder.start());
    recorder.stopAndCollect();
}

// A monitor carries what the speakers play: the microphone is never one, whatever the server's
// default source, while the system-audio tap always records the default sink's monitor.
TEST(PulseAudioCapture, TheMicrophoneIsNeverASinkMonitor) {
    struct Row {
        const char* name;
        bool microphone;
        bool monitorIsDefaultSource;
        // The input that open() must choose; nullopt means that it must return null and that the
        // recorder must refuse to start.
        std::optional<std::string> microphoneDevice;
    };
    const Row rows[] = {
        {"only a null sink, a tone playing into it", false, true, std::nullopt},
        {"a real input as the default source", true, false, "test_mic"},
        {"the monitor as the default source, a real input beside it", true, true, "test_mic"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::PulseAudioSession pulse({.microphone = row.microphone});
        ASSERT_TRUE(pulse.started());
        pulse.playToneIntoSink();
        if (row.monitorIsDefaultSource) {
            test::RunResult set = pulse.pactl({"set-default-source", "test_sink.monitor"});
            ASSERT_EQ(set.exitCode, 0) << set.err;
        }

        std::unique_ptr<PulseAudioCapture> microphone =
            PulseAudioCapture::open(PulseAudioCapture::Device::defaultSource);
        if (row.microphoneDevice) {
            ASSERT_TRUE(microphone);
            EXPECT_EQ(microphone->deviceName(), *row.microphoneDevice);
        } else {
            // The message is evaluated only when the expectation fails, that is when `microphone`
            // is not null, so the dereference never meets a null pointer.
            EXPECT_FALSE(microphone) << microphone->deviceName();
            MicRecorder recorder;
            try {
                recorder.start();
                ADD_FAILURE() << "the recorder started without an input device";
            } catch (const MicRecorderError& error) {
                EXPECT_EQ(error.errorCase(), MicRecorderError::Case::noInputDevice);
            }
        }

        std::unique_ptr<PulseAudioCapture> speakers =
            PulseAudioCapture::open(PulseAudioCapture::Device::defaultSinkMonitor);
        ASSERT_TRUE(speakers);
        EXPECT_EQ(speakers->deviceName(), "test_sink.monitor");
    }
}

TEST(PulseAudioCapture, IdleRecorderCollectsNothingAndKeepsNothing) {
    MicRecorder recorder;
    // The recorder was never started, so even a valid buffer must be ignored.
    recorder.captureOutput(SyntheticAudioGenerator::sine(440, 0.1).front());
    EXPECT_TRUE(recorder.stopAndCollect().empty());
}

TEST(PulseAudioCapture, ToneIntoTheSinkComesBackAsSystemAudio) {
    test::PulseAudioSession pulse;
    ASSERT_TRUE(pulse.started());
    PulseSystemAudioTap::install();
    std::unique_ptr<SystemAudioTap> tap = SystemAudioTap::make();
    ASSERT_TRUE(tap);
    std::mutex lock;
    AudioTrack received;
    // Buffers may arrive on another thread, so the mutex guards `received` while the tap runs. The
    // buffer is copied into the track.
    tap->start([&](AudioSampleBufferRef buffer) {
        std::lock_guard guard(lock);
        received.push_back(*buffer);
    });

    // One second of a half-scale tone (RMS 0.354), played into the sink.
    const double toneSeconds = 1.0;
    AudioTrack tone = SyntheticAudioGenerator::sine(440, toneSeconds);
    std::string raw;
    for (const AudioSampleBuffer& buffer : tone)
        raw.append(reinterpret_cast<const char*>(buffer.bytes().data()), buffer.bytes().size());
    // The raw bytes carry no header, so these flags must match the generator's format; a wrong
    // rate or channel count would change the tone's length and pitch.
    test::RunResult played = test::runProgram(
        {"pacat", "--playback", "--device=test_sink", "--format=float32le", "--rate=48000", "--channels=2"},
        raw);
    ASSERT_EQ(played.exitCode, 0) << played.err;
    // Gives the end of the tone time to pass through the sink and its monitor; stopping at once
    // could cut it off and bring `loud` below its bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    tap->stop();
    size_t countAtStop;
    {
        std::lock_guard guard(lock);
        countAtStop = received.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(received.size(), countAtStop); // nothing arrives after stop

    double loud = 0;
    double sum = 0;
    int loudBuffers = 0;
    for (const AudioSampleBuffer& buffer : received) {
        double level = rms(buffer);
        // Leaves out the silence around the tone. A buffer half filled by the tone still counts,
        // with an RMS near 0.354 × √0.5 = 0.25, and adds its whole duration to `loud`.
        if (level > 0.1) {
            loud += double(buffer.frameCount()) / buffer.format().sampleRate;
            sum += level;
            ++loudBuffers;
        }
    }
    EXPECT_TRUE(inTimeOrder(received));
    EXPECT_GE(loud, 0.9 * toneSeconds);
    ASSERT_GT(loudBuffers, 0);
    // The mean is taken per buffer, so partly filled ones at the edges pull it down a little; the
    // tolerance of 0.05 leaves room for that.
    EXPECT_NEAR(sum / loudBuffers, 0.5 / std::sqrt(2.0), 0.05);
    // Clears the factory so that the tap installed above does not carry over into later tests in
    // the same process.
    SystemAudioTap::setFactory({});
}

} // namespace
} // namespace movlark
