/*
 * Builds constant-level audio buffers for tests and flattens a track back into one plain vector of
 * samples.
 */
#pragma once

#include "Types/AudioSampleBuffer.hpp"

#include <cmath>
#include <cstring>
#include <vector>

namespace movlark::test {

// A buffer of `frames` frames holding `value` on every channel.
inline AudioSampleBuffer constantBuffer(float value, int64_t frames, MediaTime start,
                                        AudioFormat format = AudioFormat{}) {
    std::vector<uint8_t> bytes(size_t(frames * format.bytesPerFrame()));
    for (int64_t i = 0; i < frames * format.channels; ++i) {
        if (format.sampleType == AudioFormat::SampleType::float32)
            std::memcpy(bytes.data() + i * 4, &value, 4);
        else if (format.sampleType == AudioFormat::SampleType::int16) {
            // Full scale maps to 32767, so 0.5 gives 16383.5 and rounds to 16384; a value such as
            // 1.5 would no longer fit int16_t.
            auto sample = int16_t(std::lround(value * 32767));
            std::memcpy(bytes.data() + i * 2, &sample, 2);
        }
    }
    return *AudioSampleBuffer::make(format, std::move(bytes), start);
}

// The interleaved float samples of a float32 track laid end to end.
inline std::vector<float> floatSamples(const AudioTrack& track) {
    std::vector<float> samples;
    // Gaps between the buffers' times are not filled, and bytes are read as 4-byte floats without
    // a look at the format.
    for (const AudioSampleBuffer& buffer : track) {
        size_t count = buffer.bytes().size() / 4;
        size_t at = samples.size();
        samples.resize(at + count);
        std::memcpy(samples.data() + at, buffer.bytes().data(), count * 4);
    }
    return samples;
}

} // namespace movlark::test
