#pragma once

#include "Settings/PreferenceValues.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace movlark {

// A named bundle of output settings. `custom` bundles nothing: it stands for values set by hand.
enum class QualityPreset { low, balanced, high, custom };

inline constexpr std::array allQualityPresets = {QualityPreset::low, QualityPreset::balanced, QualityPreset::high,
                                                 QualityPreset::custom};

// What a preset stores (every preset also stores lossless WebP off).
struct QualityPresetValues {
    FrameRate frameRate;
    bool frameDiffing;
    int64_t maxFileSizeKB;
    double webpQuality;
};

std::string_view rawValue(QualityPreset preset); // "low", "balanced", "high", "custom"
// Exact, case-sensitive; none for any other text.
std::optional<QualityPreset> qualityPresetFromRawValue(std::string_view raw);
// The stored values of low, balanced and high; none for custom.
std::optional<QualityPresetValues> values(QualityPreset preset);

// The preset whose frame rate, frame diffing and size limit these are (first match of low,
// balanced, high), else custom. WebP quality and lossless play no part. Pure.
QualityPreset detectedQualityPreset(FrameRate fps, bool frameDiffing, std::optional<int64_t> maxFileSizeKB);

} // namespace movlark
