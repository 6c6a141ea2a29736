#pragma once

#include "Types/AudioSampleBuffer.hpp"

namespace movlark {

// The microphone of one script recording (MicRecorder on the audio server; fakes in tests):
// start(), then stopAndCollect() once. Buffer times are on the steady clock, like frames'.
class ScriptMicrophone {
public:
    virtual ~ScriptMicrophone() = default;
    // Throws when the microphone cannot be recorded (MicRecorderError, PulseAudioError); the
    // text of what() is what the script's warning shows.
    virtual void start() = 0;
    // Stops and hands over the buffers in arrival order; empty when it never ran.
    virtual AudioTrack stopAndCollect() = 0;
};

} // namespace movlark
