/*
 * Tries out microphone capture from a shell by recording for a given time and then measuring the
 * returned buffers.
 */
#include "Command.hpp"

#include "Audio/MicRecorder.hpp"
#include "Foundation/CurrentTask.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

// Records the default microphone for a while and prints how much came back and how loud it was.
int runMic(const Args& args) {
    const double seconds = args.number("seconds");
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(seconds > 0 && seconds <= 3600)) throw UsageError("--seconds takes a number above 0, at most 3600");
    MicRecorder recorder;
    recorder.start();
    // An interrupted wait leaves by exception, so no figures are printed for a partial recording.
    if (!waitUnlessCancelled(seconds)) throw CancellationError();
    AudioTrack samples = recorder.stopAndCollect();

    double collected = 0;
    double sum = 0;
    int64_t count = 0;
    for (const AudioSampleBuffer& buffer : samples) {
        // Each buffer counts at its own rate: 4800 frames at 48000 Hz add 0.1 s. This precedes the
        // type check, so buffers that are not float32 count towards the time but not the level.
        collected += double(buffer.frameCount()) / buffer.format().sampleRate;
        if (buffer.format().sampleType != AudioFormat::SampleType::float32) continue;
        for (size_t i = 0; i + 4 <= buffer.bytes().size(); i += 4) {
            float sample;
            std::memcpy(&sample, buffer.bytes().data() + i, 4);
            sum += double(sample) * sample;
            ++count;
        }
    }
    // With no float samples the level is 0, which avoids dividing zero by zero.
    std::printf("seconds=%.3f rms=%.4f\n", collected, count ? std::sqrt(sum / double(count)) : 0.0);
    return 0;
}

const Registration registration({"mic", "mic --seconds S", {}, runMic});

} // namespace
} // namespace movlark::dev
