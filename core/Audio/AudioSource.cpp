/*
 * Turns audio sources into text and back; parsing searches allAudioSources through rawValue, so
 * both directions share one spelling and a source absent from that array cannot be parsed.
 */
#include "Audio/AudioSource.hpp"

namespace movlark {

std::string_view rawValue(AudioSource source) {
    switch (source) {
    case AudioSource::system:
        return "system";
    case AudioSource::mic:
        return "mic";
    case AudioSource::both:
        return "both";
    }
    return "system";
}

template <> std::optional<AudioSource> fromRawValue<AudioSource>(std::string_view text) {
    for (AudioSource source : allAudioSources)
        if (rawValue(source) == text) return source;
    return std::nullopt;
}

} // namespace movlark
