#pragma once

#include "Types/AudioSampleBuffer.hpp"

#include <vector>

namespace movlark {

// The audio of one recorded stretch, system audio and microphone kept apart, each in arrival order.
struct CapturedAudio {
    AudioTrack systemSamples;
    AudioTrack micSamples;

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
