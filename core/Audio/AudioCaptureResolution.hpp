#pragma once

#include "Audio/AudioSource.hpp"
#include "Encoding/OutputFormat.hpp"

#include <optional>
#include <string>

namespace movlark {

// Why the audio captured differs from the audio asked for.
class AudioSourceDowngradeNote {
public:
    enum class Kind {
        ignoredNonVideo,     // the output format cannot carry audio; nothing is captured
        micDeniedSystemOnly, // "both" asked, no microphone access: system audio only
        micDeniedNoAudio,    // "mic" asked, no microphone access: no audio
    };

    // `formatLabel` is the output format's label ("GIF", "WebP", "APNG").
    static AudioSourceDowngradeNote ignoredNonVideo(std::string formatLabel) {
        return AudioSourceDowngradeNote(Kind::ignoredNonVideo, std::move(formatLabel));
    }
    static AudioSourceDowngradeNote micDeniedSystemOnly() {
        return AudioSourceDowngradeNote(Kind::micDeniedSystemOnly, {});
    }
    static AudioSourceDowngradeNote micDeniedNoAudio() {
        return AudioSourceDowngradeNote(Kind::micDeniedNoAudio, {});
    }

    Kind kind() const { return kind_; }
    // The format label for ignoredNonVideo; empty otherwise.
    const std::string& formatLabel() const { return formatLabel_; }

    // The end of the warning a script prints after naming its line, starting with ": ".
    std::string warningSuffix() const;

    friend bool operator==(const AudioSourceDowngradeNote&, const AudioSourceDowngradeNote&) = default;

private:
    AudioSourceDowngradeNote(Kind kind, std::string label) : kind_(kind), formatLabel_(std::move(label)) {}
    Kind kind_;
    std::string formatLabel_;
};

struct AudioCaptureResolution {
    std::optional<AudioSource> source;
    std::optional<AudioSourceDowngradeNote> note;
    friend bool operator==(const AudioCaptureResolution&, const AudioCaptureResolution&) = default;
};

// Reduces a request to what will really be captured. Only MP4 carries audio; a request that needs
// the microphone asks for its permission (MicRecorder::requestPermission), and nothing else does.
// Never fails: every reduction comes with a note.
AudioCaptureResolution resolveForCapture(std::optional<AudioSource> requested, OutputFormat outputFormat);

} // namespace movlark
