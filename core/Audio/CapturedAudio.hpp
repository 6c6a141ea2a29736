#pragma once

#include "Types/AudioSampleBuffer.hpp"

#include <optional>
#include <vector>

namespace movlark {

// The audio of one recorded stretch, system audio and microphone kept apart, each in arrival order.
struct CapturedAudio {
    AudioTrack systemSamples;
    AudioTrack micSamples;
    // When the picture recorded beside the sound starts (its first frame), on the buffers' own
    // clock; none when no picture clock is known, and the earliest buffer then stands in for it.
    std::optional<MediaTime> frameOrigin;
    // Sound was asked for while this was recorded: the movie gets a sound track even when none
    // arrived (silence then), so a recording with sound always has one.
    bool soundRequested = false;

    bool isEmpty() const { return systemSamples.empty() && micSamples.empty(); }
    // The non-empty lists, system audio first: zero, one or two tracks.
    std::vector<AudioTrack> tracks() const {
        std::vector<AudioTrack> result;
        if (!systemSamples.empty()) result.push_back(systemSamples);
        if (!micSamples.empty()) result.push_back(micSamples);
        return result;
    }
};

} // namespace movlark
