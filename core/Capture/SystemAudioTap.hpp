#pragma once

#include "Capture/CaptureSource.hpp"

#include <functional>
#include <memory>

namespace movlark {

// The hook through which the screen recorders receive system audio (the output of the default
// sink) when a recording asks for it. The factory is PulseAudio's by default; with an empty one a
// recording that asks for system audio goes on without it and says so in the log.
class SystemAudioTap {
public:
    using BufferHandler = std::function<void(AudioSampleBufferRef buffer)>;
    using Factory = std::function<std::unique_ptr<SystemAudioTap>()>;

    virtual ~SystemAudioTap() = default;
    // Starts delivering valid buffers to `onBuffer`, on a thread of the tap's own. Throws when
    // the audio cannot be captured.
    virtual void start(BufferHandler onBuffer) = 0;
    // Stops delivering; no call to the handler is running or made once this returns.
    virtual void stop() = 0;

    // Installs the factory for the whole process (empty: no system audio). Returns the old one.
    static Factory setFactory(Factory factory);
    // A new tap from the installed factory; null when there is none.
    static std::unique_ptr<SystemAudioTap> make();
};

} // namespace movlark
