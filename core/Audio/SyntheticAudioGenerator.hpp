#pragma once

#include "Types/AudioSampleBuffer.hpp"

namespace movlark {

// Deterministic test audio, the sound counterpart of SyntheticFrameGenerator.
struct SyntheticAudioGenerator {
    // A sine tone of `frequency` Hz at half of full scale on every channel, `seconds` long from
    // `start`, cut into buffers of `framesPerBuffer` frames (the last one shorter) with exact
    // timestamps in the sample rate's timescale. Empty when an argument is not positive or the
    // format is not valid.
    static AudioTrack sine(double frequency, double seconds, const AudioFormat& format = {},
                           int framesPerBuffer = 4800, MediaTime start = MediaTime::zero());
};

} // namespace movlark
