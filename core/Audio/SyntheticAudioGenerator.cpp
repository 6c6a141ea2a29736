/*
 * Builds a sine tone as a track of timed buffers. The sine function walks the tone in blocks,
 * computes one value per frame, has writeSample encode it for each channel in the format's sample
 * type, and stamps each block with its frame position after the start.
 */
#include "Audio/SyntheticAudioGenerator.hpp"

#include <cmath>
#include <cstring>
#include <numbers>

namespace movlark {
namespace {

void writeSample(uint8_t* destination, AudioFormat::SampleType type, double value) {
    switch (type) {
    case AudioFormat::SampleType::int16: {
        const auto sample = static_cast<int16_t>(std::lround(value * 32767.0));
        std::memcpy(destination, &sample, sizeof sample);
        break;
    }
    case AudioFormat::SampleType::int32: {
        const auto sample = static_cast<int32_t>(std::llround(value * 2147483647.0));
        std::memcpy(destination, &sample, sizeof sample);
        break;
    }
    case AudioFormat::SampleType::float32: {
        const auto sample = static_cast<float>(value);
        std::memcpy(destination, &sample, sizeof sample);
        break;
    }
    }
}

} // namespace

AudioTrack SyntheticAudioGenerator::sine(double frequency, double seconds, const AudioFormat& format,
                                         int framesPerBuffer, MediaTime start) {
    AudioTrack track;
    // The negated comparisons also turn away NaN, which would pass a plain "<= 0" test.
    if (!(frequency > 0) || !(seconds > 0) || !format.isValid() || framesPerBuffer <= 0 || !start.isValid())
        return track;
    const auto totalFrames = static_cast<int64_t>(std::llround(seconds * format.sampleRate));
    const MediaTime origin = start.convertScale(format.sampleRate);
    // For example, 0.25 s at 48000 Hz is 12000 frames, cut by 4800 into buffers of 4800, 4800 and
    // 2400 that start at 0, 0.1 and 0.2 s.
    for (int64_t first = 0; first < totalFrames; first += framesPerBuffer) {
        const int64_t count = std::min<int64_t>(framesPerBuffer, totalFrames - first);
        std::vector<uint8_t> bytes(static_cast<std::size_t>(count * format.bytesPerFrame()));
        uint8_t* cursor = bytes.data();
        for (int64_t frame = first; frame < first + count; ++frame) {
            // The phase comes from the frame's index in the whole tone, not in its buffer, so the
            // wave runs on without a jump where buffers meet.
            const double value = 0.5 * std::sin(2.0 * std::numbers::pi * frequency *
                                                static_cast<double>(frame) / format.sampleRate);
            for (int channel = 0; channel < format.channels; ++channel, cursor += format.bytesPerSample())
                writeSample(cursor, format.sampleType, value);
        }
        auto buffer =
            AudioSampleBuffer::make(format, std::move(bytes), origin + MediaTime(first, format.sampleRate));
        if (buffer) track.push_back(std::move(*buffer));
    }
    return track;
}

} // namespace movlark
