/*
 * Maps a pace preset to its script word and back, and to the setting texts it stands for. The
 * reverse lookup compares against rawValue, so a new preset is found only once it has a word there
 * and a place in allPacePresets.
 */
#include "Scripting/PacePreset.hpp"

namespace movlark {

std::string_view rawValue(PacePreset preset) {
    switch (preset) {
    case PacePreset::tutorial:
        return "tutorial";
    case PacePreset::demo:
        return "demo";
    case PacePreset::cinematic:
        return "cinematic";
    }
    // Reached only by a value outside the three enumerators, such as one made by a cast.
    return "demo";
}

template <> std::optional<PacePreset> fromRawValue<PacePreset>(std::string_view text) {
    // "cinematic" fails against the first two words and matches the third; "Demo" matches none and
    // gives nullopt.
    for (PacePreset preset : allPacePresets)
        if (rawValue(preset) == text) return preset;
    return std::nullopt;
}

std::map<std::string, std::string> settings(PacePreset preset) {
    switch (preset) {
    case PacePreset::tutorial:
        return {{"fps", "24"},
                {"typing-delay", "0.08"},
                {"auto-pace", "true"},
                {"auto-pace-delay", "1.0"},
                {"idle-threshold", "3.0"},
                {"transition", "0.5"}};
    case PacePreset::demo:
        return {{"fps", "30"},
                {"typing-delay", "0.04"},
                {"auto-pace", "true"},
                {"auto-pace-delay", "0.6"},
                {"idle-threshold", "1.5"},
                {"transition", "0.3"}};
    case PacePreset::cinematic:
        return {{"fps", "30"},
                {"typing-delay", "0.06"},
                {"auto-pace", "true"},
                {"auto-pace-delay", "0.8"},
                {"idle-threshold", "2.0"},
                {"transition", "0.8"}};
    }
    return {};
}

} // namespace movlark
