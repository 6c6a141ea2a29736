/*
 * Renders two audio tracks into one by laying each on a shared time line that starts at 0 s. mix
 * sizes both renderings from the later trackEnd, so their samples line up index by index and can
 * simply be added. accumulate splits a track with runs and has renderRun resample each run and
 * write it at its start; chunked then cuts the clamped sum into timed buffers. When mix gives
 * none, mixedTracks hands back its input.
 */
#include "Audio/AudioMixer.hpp"

#include "Platform/FFmpeg.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace movlark {

namespace {

// The seconds a buffer plays: its duration when usable, else its frame count at its rate.
double bufferLength(const AudioSampleBuffer& buffer) {
    double duration = buffer.duration().seconds();
    if (std::isfinite(duration) && duration > 0) return duration;
    // For example, 4800 frames at 48000 Hz last 0.1 s. A buffer with neither a usable duration nor
    // a frame count and rate has length 0.
    if (buffer.frameCount() > 0 && buffer.format().sampleRate > 0)
        return double(buffer.frameCount()) / buffer.format().sampleRate;
    return 0;
}

// None for a negative, infinite or NaN start. trackEnd and runs both skip such buffers, so the mix
// is sized from the same buffers that are rendered.
std::optional<double> usableStart(const AudioSampleBuffer& buffer) {
    double start = buffer.presentationTime().seconds();
    if (!std::isfinite(start) || start < 0) return std::nullopt;
    return start;
}

ffmpeg::SwrPtr makeConverter(const AudioFormat& source) {
    ffmpeg::SwrPtr converter;
    // AV_SAMPLE_FMT_FLT is interleaved float, so convert can hand swr_convert a single output
    // plane.
    ffmpeg::makeResampler(converter, source, AudioMixer::mixChannels, AV_SAMPLE_FMT_FLT,
                          AudioMixer::mixSampleRate);
    return converter;
}

} // namespace

std::vector<AudioTrack> AudioMixer::mixedTracks(const std::vector<AudioTrack>& tracks) {
    std::vector<const AudioTrack*> nonEmpty;
    for (const AudioTrack& track : tracks)
        if (!track.empty()) nonEmpty.push_back(&track);
    if (nonEmpty.size() == 2) {
        auto mixed = mix(*nonEmpty[0], *nonEmpty[1]);
        if (mixed && !mixed->empty()) return {std::move(*mixed)};
    }
    return tracks;
}

std::optional<AudioTrack> AudioMixer::mix(const AudioTrack& a, const AudioTrack& b) {
    double end = std::max(trackEnd(a), trackEnd(b));
    if (!(end > 0)) return std::nullopt;
    // Rounded up so that a last partial frame has room: 0.10001 s is 4800.48 frames and becomes
    // 4801.
    double frames = std::ceil(end * mixSampleRate);
    // The mix length is a 32-bit frame count (about 24.8 hours); anything longer is refused.
    if (!(frames <= double(std::numeric_limits<uint32_t>::max()))) return std::nullopt;
    // Converting an out-of-range double to an integer is undefined, so the limit has to be checked
    // before this line.
    auto totalFrames = uint32_t(frames);
    if (totalFrames == 0) return std::nullopt;
    auto mixed = accumulate(a, totalFrames);
    if (!mixed) return std::nullopt;
    {
        // The inner scope frees this second full-length buffer, 8 bytes per frame, before chunked
        // copies the sum.
        auto other = accumulate(b, totalFrames);
        if (!other) return std::nullopt;
        const float* add = other->data();
        float* sum = mixed->data();
        size_t count = size_t(totalFrames) * mixChannels;
        for (size_t i = 0; i < count; ++i)
            sum[i] += add[i];
    }
    // Clamped only after the addition: 0.8 + 0.6 gives 1.4, which is cut to 1.0.
    for (float& sample : *mixed)
        sample = std::clamp(sample, -1.0f, 1.0f);
    return chunked(*mixed);
}

double AudioMixer::trackEnd(const AudioTrack& track) {
    double end = 0;
    for (const AudioSampleBuffer& buffer : track) {
        auto start = usableStart(buffer);
        if (!start) continue;
        // The maximum over the buffers is kept, since an earlier long buffer can end after a later
        // short one.
        end = std::max(end, *start + bufferLength(buffer));
    }
    return end;
}

std::vector<AudioMixer::Run> AudioMixer::runs(const AudioTrack& track) {
    std::vector<Run> result;
    Run open;
    double expectedNext = 0;
    for (const AudioSampleBuffer& buffer : track) {
        auto start = usableStart(buffer);
        if (!start) continue;
        // After a buffer at 1.0 s lasting 0.1 s, one at 1.101 s stays in the run and one at 1.105
        // s opens a new one. Gaps inside a run are not rendered as silence, because renderRun
        // plays its buffers back to back.
        if (!open.samples.empty() && std::abs(*start - expectedNext) > runGapTolerance) {
            result.push_back(std::move(open));
            open = Run{};
        }
        if (open.samples.empty()) open.startSeconds = *start;
        open.samples.push_back(buffer);
        expectedNext = *start + bufferLength(buffer);
    }
    if (!open.samples.empty()) result.push_back(std::move(open));
    return result;
}

std::optional<std::vector<float>> AudioMixer::accumulate(const AudioTrack& track, uint32_t totalFrames) {
    std::vector<float> buffer;
    try {
        buffer.assign(size_t(totalFrames) * mixChannels, 0.0f);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (const Run& run : runs(track))
        renderRun(run, buffer, totalFrames);
    return buffer;
}

void AudioMixer::renderRun(const Run& run, std::vector<float>& into, uint32_t totalFrames) {
    if (run.samples.empty()) return;
    const AudioFormat expected = run.samples.front().format();
    if (!expected.isValid()) return;
    // One converter serves the whole run, so its filter state carries across buffer borders.
    ffmpeg::SwrPtr converter = makeConverter(expected);
    if (!converter) return;

    // Only the run's start is placed by time, 1.5 s being frame 72000; what follows is placed by
    // counting the frames produced.
    int64_t writeIndex = std::llround(run.startSeconds * mixSampleRate);
    std::vector<float> chunk;
    // Copies what the converter gave into the full-length buffer; frames past its end are dropped.
    auto place = [&](int frames) {
        if (frames > 0 && writeIndex >= 0 && writeIndex < int64_t(totalFrames)) {
            int64_t count = std::min<int64_t>(frames, int64_t(totalFrames) - writeIndex);
            // Copied, not added: where two runs of one track overlap, the one rendered later
            // replaces the earlier.
            std::memcpy(into.data() + writeIndex * mixChannels, chunk.data(),
                        size_t(count) * mixChannels * sizeof(float));
        }
        writeIndex += frames;
    };
    auto convert = [&](const uint8_t* input, int inputFrames) -> int {
        // An upper bound that includes samples the converter still holds, so the output of one
        // call fits in chunk.
        int capacity = swr_get_out_samples(converter.get(), inputFrames);
        if (capacity < 0) return capacity;
        capacity = std::max(capacity, 1);
        chunk.resize(size_t(capacity) * mixChannels);
        auto* out = reinterpret_cast<uint8_t*>(chunk.data());
        const uint8_t* in = input;
        // A null input tells swr_convert to flush, which the drain loop repeats until nothing
        // comes out.
        return swr_convert(converter.get(), &out, capacity, input ? &in : nullptr, inputFrames);
    };

    for (const AudioSampleBuffer& buffer : run.samples) {
        // A change of sample format ends the run's audio here.
        if (buffer.format() != expected) break;
        // An empty buffer may have a null data pointer, which convert would pass on as a flush in
        // mid-run.
        if (buffer.frameCount() <= 0) continue;
        if (buffer.frameCount() > std::numeric_limits<int>::max()) break;
        int produced = convert(buffer.bytes().data(), int(buffer.frameCount()));
        if (produced < 0) return; // what was written stays
        place(produced);
    }
    // Drain what the resampler still holds.
    for (;;) {
        int produced = convert(nullptr, 0);
        if (produced <= 0) break;
        place(produced);
    }
}

std::optional<AudioTrack> AudioMixer::chunked(const std::vector<float>& interleaved) {
    auto total = int64_t(interleaved.size() / mixChannels);
    if (total == 0) return std::nullopt;
    AudioTrack result;
    for (int64_t offset = 0; offset < total; offset += outputBufferFrames) {
        // The last buffer may be shorter: 10000 frames give 4800, 4800 and 400, starting at frames
        // 0, 4800 and 9600.
        int64_t frames = std::min(outputBufferFrames, total - offset);
        const auto* begin = reinterpret_cast<const uint8_t*>(interleaved.data() + offset * mixChannels);
        std::vector<uint8_t> bytes(begin, begin + frames * mixChannels * sizeof(float));
        auto buffer =
            AudioSampleBuffer::make(mixFormat(), std::move(bytes), MediaTime(offset, mixSampleRate));
        if (!buffer) return std::nullopt;
        result.push_back(std::move(*buffer));
    }
    return result;
}

} // namespace movlark
