/*
 * Builds PCM buffers whose size fits their format, and re-times them without touching the audio.
 */
#include "Types/AudioSampleBuffer.hpp"

namespace movlark {

std::optional<AudioSampleBuffer> AudioSampleBuffer::make(const AudioFormat& format,
                                                         std::vector<uint8_t> bytes,
                                                         MediaTime presentationTime, MediaTime duration) {
    // Rules out zero channels, which would make the remainder below divide by zero.
    if (!format.isValid()) return std::nullopt;
    const auto frameBytes = static_cast<std::size_t>(format.bytesPerFrame());
    if (bytes.size() % frameBytes != 0) return std::nullopt;
    AudioSampleBuffer buffer;
    buffer.format_ = format;
    // Counted before `bytes` is moved from: 24 bytes of stereo float32, at 8 per frame, give 3
    // frames.
    buffer.frameCount_ = static_cast<int64_t>(bytes.size() / frameBytes);
    buffer.bytes_ = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    buffer.presentationTime_ = presentationTime;
    buffer.duration_ = duration.isValid() ? duration : MediaTime(buffer.frameCount_, format.sampleRate);
    return buffer;
}

AudioSampleBuffer AudioSampleBuffer::withTiming(MediaTime presentationTime, MediaTime duration) const {
    AudioSampleBuffer copy = *this;
    copy.presentationTime_ = presentationTime;
    // Stored as given: unlike in make(), an invalid duration is not replaced.
    copy.duration_ = duration;
    return copy;
}

} // namespace movlark
