#pragma once

#include "Types/MediaTime.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace movlark {

// The layout of linear PCM audio: every sample of every channel interleaved in one buffer
// (L R L R … for stereo), native byte order. What capture delivers, what the mixer converts to
// and what the MP4 writer resamples from.
struct AudioFormat {
    enum class SampleType { int16, int32, float32 };

    SampleType sampleType = SampleType::float32;
    int sampleRate = 48000; // frames per second
    int channels = 2;

    bool isValid() const { return sampleRate > 0 && channels > 0; }
    int bytesPerSample() const { return sampleType == SampleType::int16 ? 2 : 4; }
    // One frame: one sample of each channel.
    int bytesPerFrame() const { return bytesPerSample() * channels; }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// A run of PCM audio with its place on a time line: the role of the platform's audio sample
// buffer. The bytes are immutable and shared: copying a buffer, or re-timing it with
// withTiming(), never copies the audio. Capture, the track assembler, the mixer and the MP4
// encoder pass these around in lists ("tracks"), in time order.
class AudioSampleBuffer {
public:
    // None when the format is not valid or `bytes` is not a whole number of frames. An invalid
    // `duration` means "frameCount / sampleRate", kept exactly in the sample rate's timescale.
    // `presentationTime` may be invalid: readers skip such buffers.
    static std::optional<AudioSampleBuffer> make(const AudioFormat& format, std::vector<uint8_t> bytes,
                                                 MediaTime presentationTime,
                                                 MediaTime duration = MediaTime::invalid());

    const AudioFormat& format() const { return format_; }
    int64_t frameCount() const { return frameCount_; }
    std::span<const uint8_t> bytes() const { return {bytes_->data(), bytes_->size()}; }

    // When the first frame plays.
    MediaTime presentationTime() const { return presentationTime_; }
    // How long the whole buffer plays.
    MediaTime duration() const { return duration_; }
    // presentationTime + duration; invalid when either is.
    MediaTime endTime() const { return presentationTime_ + duration_; }

    // The same audio (shared bytes, no copy) at another place on the time line.
    AudioSampleBuffer withTiming(MediaTime presentationTime, MediaTime duration) const;
    AudioSampleBuffer withPresentationTime(MediaTime presentationTime) const {
        return withTiming(presentationTime, duration_);
    }

    bool sharesStorageWith(const AudioSampleBuffer& other) const { return bytes_ == other.bytes_; }

private:
    AudioSampleBuffer() = default;

    std::shared_ptr<const std::vector<uint8_t>> bytes_;
    AudioFormat format_;
    int64_t frameCount_ = 0;
    MediaTime presentationTime_;
    MediaTime duration_;
};

// One audio track: sample buffers in time order.
using AudioTrack = std::vector<AudioSampleBuffer>;

} // namespace movlark
