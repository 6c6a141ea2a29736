#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

template <class E> std::optional<E> fromRawValue(std::string_view text);

// The audio a recording asks for. Audio is only ever captured for MP4 output; what is really
// captured may be less than what was asked for (the microphone may be denied).
enum class AudioSource { system, mic, both };

inline constexpr std::array<AudioSource, 3> allAudioSources{AudioSource::system, AudioSource::mic,
                                                            AudioSource::both};

// "system", "mic", "both".
std::string_view rawValue(AudioSource source);
// Exact, case-sensitive match of the raw value; anything else gives no value.
template <> std::optional<AudioSource> fromRawValue<AudioSource>(std::string_view text);

inline bool includesSystem(AudioSource source) {
    return source != AudioSource::mic;
}
inline bool includesMic(AudioSource source) {
    return source != AudioSource::system;
}

} // namespace movlark
