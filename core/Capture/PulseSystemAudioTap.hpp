#pragma once

#include "Capture/SystemAudioTap.hpp"

namespace movlark {

class PulseAudioCapture;

// System audio for the screen recorders: a record stream on the monitor of the default
// PulseAudio sink.
class PulseSystemAudioTap : public SystemAudioTap {
public:
    // Makes the screen recorders take their system audio from PulseAudio.
    static void install();
    // A new tap (what the default system-audio factory makes).
    static std::unique_ptr<SystemAudioTap> create();

    ~PulseSystemAudioTap() override;
    void start(BufferHandler onBuffer) override;
    void stop() override;

private:
    std::unique_ptr<PulseAudioCapture> capture_;
};

} // namespace movlark
