#pragma once

#include "Types/AudioSampleBuffer.hpp"

#include <optional>
#include <vector>

namespace movlark {

// Mixes a system-audio track and a microphone track into one, so that the MP4 file carries a
// single audio track that every player plays. Each track is placed on a common time line by its
// presentation times, converted to 48 kHz interleaved stereo float, the two are added sample by
// sample and clipped to [-1, 1], and the sum is cut back into 0.1 s buffers.
struct AudioMixer {
    static constexpr int mixSampleRate = 48000;
    static constexpr int mixChannels = 2;
    // A gap or overlap between buffers larger than this starts a new run.
    static constexpr double runGapTolerance = 0.002;
    static constexpr int64_t outputBufferFrames = 4800;

    static AudioFormat mixFormat() { return {AudioFormat::SampleType::float32, mixSampleRate, mixChannels}; }

    // A continuous stretch of one track.
    struct Run {
        double startSeconds = 0;
        AudioTrack samples;
    };

    // Exactly two non-empty tracks come back mixed into one; anything else (none, one, three or
    // more, or a mix that cannot be made) comes back unchanged, empty tracks included.
    static std::vector<AudioTrack> mixedTracks(const std::vector<AudioTrack>& tracks);

    // The two tracks mixed, or none.
    static std::optional<AudioTrack> mix(const AudioTrack& a, const AudioTrack& b);
    // The end of the last sound of the track in seconds (buffers with a negative or unusable
    // start do not count); 0 for none.
    static double trackEnd(const AudioTrack& track);
    // The track split where a buffer does not follow its predecessor within the tolerance.
    static std::vector<Run> runs(const AudioTrack& track);
    // The track rendered into `totalFrames` interleaved stereo float frames (silence where it has
    // no sound); none when the memory cannot be had.
    static std::optional<std::vector<float>> accumulate(const AudioTrack& track, uint32_t totalFrames);
    // Full-length interleaved stereo float audio cut into buffers of outputBufferFrames frames at
    // 0, 0.1, 0.2 s…; none for no audio.
    static std::optional<AudioTrack> chunked(const std::vector<float>& interleaved);

private:
    static void renderRun(const Run& run, std::vector<float>& into, uint32_t totalFrames);
};

} // namespace movlark
