#pragma once

#include "Types/AudioSampleBuffer.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace movlark {

class PulseAudioCapture;

// Whether the microphone may be recorded. Linux has no system-wide microphone permission: the
// status comes from an injectable provider, authorized unless one says otherwise.
enum class MicAuthorizationStatus { notDetermined, restricted, denied, authorized };

class MicRecorderError : public std::runtime_error {
public:
    enum class Case { noInputDevice, cannotAddInput, cannotAddOutput };
    explicit MicRecorderError(Case errorCase);
    Case errorCase() const { return case_; }
    static std::string description(Case errorCase);

private:
    Case case_;
};

// Records the default microphone (the default PulseAudio source) into a list of sample buffers.
// Used for one recording: start(), then stopAndCollect() hands the buffers over.
class MicRecorder {
public:
    struct PermissionProvider {
        std::function<MicAuthorizationStatus()> status;
        // Asked only when the status is not determined; the answer is the grant.
        std::function<bool()> request;
    };

    // The current status from the installed provider.
    static MicAuthorizationStatus permissionStatus();
    // True when access is granted; asks only when the status is not yet determined.
    static bool requestPermission();
    // Installs the provider for the whole process (empty members: always authorized). Returns the
    // old one.
    static PermissionProvider setPermissionProvider(PermissionProvider provider);

    MicRecorder();
    ~MicRecorder();
    MicRecorder(const MicRecorder&) = delete;
    MicRecorder& operator=(const MicRecorder&) = delete;

    // Throws MicRecorderError(noInputDevice) when there is no microphone, PulseAudioError when the
    // audio server cannot be used. The buffer list is not cleared.
    void start();
    // Stops and hands over the buffers in arrival order; empty when idle or called again.
    AudioTrack stopAndCollect();
    // Each captured buffer; kept only while running. Called on the capture thread (the serial
    // queue "com.movlark.mic-capture").
    void captureOutput(AudioSampleBuffer buffer);

private:
    std::unique_ptr<PulseAudioCapture> capture_;
    std::mutex lock_;
    AudioTrack samples_;
    bool running_ = false;
};

} // namespace movlark
