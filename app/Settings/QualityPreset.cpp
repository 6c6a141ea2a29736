/*
 * Holds the preset definitions and works in both directions: from a preset to the settings it
 * stands for, and from settings back to a preset. Detection compares against values(), so the
 * numbers are written only once.
 */
#include "Settings/QualityPreset.hpp"

namespace movlark {

std::string_view rawValue(QualityPreset preset) {
    switch (preset) {
    case QualityPreset::low: return "low";
    case QualityPreset::balanced: return "balanced";
    case QualityPreset::high: return "high";
    case QualityPreset::custom: return "custom";
    }
    return "custom";
}

std::optional<QualityPreset> qualityPresetFromRawValue(std::string_view raw) {
    for (QualityPreset preset : allQualityPresets)
        if (rawValue(preset) == raw) return preset;
    return std::nullopt;
}

std::optional<QualityPresetValues> values(QualityPreset preset) {
    switch (preset) {
    case QualityPreset::low: return QualityPresetValues{FrameRate::twelve, true, 1024, 50.0};
    case QualityPreset::balanced: return QualityPresetValues{FrameRate::twentyFour, true, 3072, 75.0};
    case QualityPreset::high: return QualityPresetValues{FrameRate::thirty, false, 5120, 90.0};
    case QualityPreset::custom: return std::nullopt;
    }
    return std::nullopt;
}

// Twenty-four frames, diffing on and 3072 fail low on the frame rate and then match balanced. An
// empty size limit equals no preset's number, so it gives custom.
QualityPreset detectedQualityPreset(FrameRate fps, bool frameDiffing, std::optional<int64_t> maxFileSizeKB) {
    for (QualityPreset preset : {QualityPreset::low, QualityPreset::balanced, QualityPreset::high}) {
        // The dereference relies on the loop listing only presets that have values; custom would
        // yield an empty optional.
        const QualityPresetValues v = *values(preset);
        if (fps == v.frameRate && frameDiffing == v.frameDiffing && maxFileSizeKB == v.maxFileSizeKB) return preset;
    }
    return QualityPreset::custom;
}

} // namespace movlark
