/*
 * Settles which audio source a recording really gets and words the warning for any reduction. The
 * checks run from format to source, so the microphone permission is requested only for an mp4
 * request that includes the microphone.
 */
#include "Audio/AudioCaptureResolution.hpp"

#include "Audio/MicRecorder.hpp"

namespace movlark {

std::string AudioSourceDowngradeNote::warningSuffix() const {
    switch (kind_) {
    case Kind::ignoredNonVideo:
        return ": audio is only captured for MP4 output; ignoring for " + formatLabel_;
    case Kind::micDeniedSystemOnly:
        return ": microphone access denied; capturing system audio only";
    case Kind::micDeniedNoAudio:
        return ": microphone access denied; recording without audio";
    }
    return {};
}

AudioCaptureResolution resolveForCapture(std::optional<AudioSource> requested, OutputFormat outputFormat) {
    if (!requested) return {};
    if (outputFormat != OutputFormat::mp4)
        return {std::nullopt, AudioSourceDowngradeNote::ignoredNonVideo(std::string(label(outputFormat)))};
    if (*requested == AudioSource::system) return {AudioSource::system, std::nullopt};
    if (MicRecorder::requestPermission()) return {*requested, std::nullopt};
    // Permission is refused from here on: mic alone leaves nothing to capture, while both still
    // keeps its system half.
    if (*requested == AudioSource::mic) return {std::nullopt, AudioSourceDowngradeNote::micDeniedNoAudio()};
    return {AudioSource::system, AudioSourceDowngradeNote::micDeniedSystemOnly()};
}

} // namespace movlark
