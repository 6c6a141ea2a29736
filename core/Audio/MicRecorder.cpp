/*
 * Records the default input into a list of buffers: start opens a capture and routes its callback
 * to captureOutput, which appends under lock_ while running_ is set, and stopAndCollect ends the
 * capture and moves the list out. Separately, a process-wide permission provider behind its own
 * mutex answers whether recording is allowed; start does not consult it, so callers ask first.
 */
#include "Audio/MicRecorder.hpp"

#include "Platform/PulseAudioCapture.hpp"

#include <utility>

namespace movlark {

namespace {

std::mutex providerLock;
MicRecorder::PermissionProvider& installedProvider() {
    static MicRecorder::PermissionProvider provider;
    return provider;
}

} // namespace

MicRecorderError::MicRecorderError(Case errorCase)
    : std::runtime_error(description(errorCase)), case_(errorCase) {}

std::string MicRecorderError::description(Case errorCase) {
    switch (errorCase) {
    case Case::noInputDevice:
        return "No microphone input device is available.";
    case Case::cannotAddInput:
        return "Could not add the microphone input to the capture session.";
    case Case::cannotAddOutput:
        return "Could not add the audio output to the capture session.";
    }
    return {};
}

MicAuthorizationStatus MicRecorder::permissionStatus() {
    std::function<MicAuthorizationStatus()> status;
    {
        // The function is copied out under the lock and called after it is released, so a provider
        // that itself calls setPermissionProvider does not deadlock on this non-recursive mutex.
        std::lock_guard guard(providerLock);
        status = installedProvider().status;
    }
    return status ? status() : MicAuthorizationStatus::authorized;
}

bool MicRecorder::requestPermission() {
    switch (permissionStatus()) {
    case MicAuthorizationStatus::authorized:
        return true;
    case MicAuthorizationStatus::notDetermined: {
        std::function<bool()> request;
        {
            std::lock_guard guard(providerLock);
            request = installedProvider().request;
        }
        return request ? request() : true;
    }
    case MicAuthorizationStatus::denied:
    case MicAuthorizationStatus::restricted:
        return false;
    }
    return false;
}

MicRecorder::PermissionProvider MicRecorder::setPermissionProvider(PermissionProvider provider) {
    std::lock_guard guard(providerLock);
    return std::exchange(installedProvider(), std::move(provider));
}

MicRecorder::MicRecorder() = default;

MicRecorder::~MicRecorder() {
    if (capture_) capture_->stop();
}

void MicRecorder::start() {
    if (!capture_) {
        capture_ = PulseAudioCapture::open(PulseAudioCapture::Device::defaultSource);
        if (!capture_) throw MicRecorderError(MicRecorderError::Case::noInputDevice);
    }
    try {
        capture_->start([this](AudioSampleBuffer buffer) { captureOutput(std::move(buffer)); });
    } catch (...) {
        // Dropping the capture that failed to start makes the next start open a new one instead of
        // reusing it.
        capture_.reset();
        throw;
    }
    // Only from here on are buffers kept: what arrives while the stream is still starting is
    // dropped.
    std::lock_guard guard(lock_);
    running_ = true;
}

AudioTrack MicRecorder::stopAndCollect() {
    if (capture_) {
        // The capture is stopped before lock_ is taken, because a callback still under way needs
        // that lock in captureOutput to finish.
        capture_->stop();
        capture_.reset();
    }
    std::lock_guard guard(lock_);
    running_ = false;
    // The exchange leaves an empty list behind, so a repeated call hands over nothing twice.
    return std::exchange(samples_, {});
}

void MicRecorder::captureOutput(AudioSampleBuffer buffer) {
    std::lock_guard guard(lock_);
    if (running_) samples_.push_back(std::move(buffer));
}

} // namespace movlark
