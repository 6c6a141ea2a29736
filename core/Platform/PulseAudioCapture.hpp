#pragma once

#include "Types/AudioSampleBuffer.hpp"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace movlark {

// Failures of the PulseAudio connection or stream, with PulseAudio's own text.
class PulseAudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A PulseAudio record stream (48 kHz stereo float) on a threaded main loop. Buffers are
// delivered on the main loop's thread, one at a time, in order, with presentation times on the
// steady clock (the capture clock of the screen recorders) in the sample rate's timescale.
class PulseAudioCapture {
public:
    enum class Device {
        defaultSource,      // the microphone: the default source, or the first input when that is a
                            // monitor; never a sink's monitor
        defaultSinkMonitor, // what is played on the default output
    };
    using Handler = std::function<void(AudioSampleBuffer buffer)>;

    // Connects to the server and finds the device. Throws PulseAudioError when the server cannot
    // be reached; returns null when there is no such device (no input device at all for the
    // microphone).
    static std::unique_ptr<PulseAudioCapture> open(Device device);
    ~PulseAudioCapture();
    PulseAudioCapture(const PulseAudioCapture&) = delete;
    PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

    const std::string& deviceName() const;
    // Starts recording; throws PulseAudioError when the stream cannot be set up.
    void start(Handler handler);
    // Stops recording; once it returns no handler call is running or will be made. Idempotent.
    void stop();

    struct Impl;

private:
    explicit PulseAudioCapture(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace movlark
