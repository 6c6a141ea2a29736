#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace movlark {

template <class E> std::optional<E> fromRawValue(std::string_view text);

// Named bundles of six timing settings that `set pace <name>` writes in one step.
enum class PacePreset { tutorial, demo, cinematic };

inline constexpr std::array<PacePreset, 3> allPacePresets{PacePreset::tutorial, PacePreset::demo,
                                                          PacePreset::cinematic};

// "tutorial", "demo", "cinematic".
std::string_view rawValue(PacePreset preset);
// Exact, case-sensitive match.
template <> std::optional<PacePreset> fromRawValue<PacePreset>(std::string_view text);
// The preset's "fps", "typing-delay", "auto-pace", "auto-pace-delay", "idle-threshold" and
// "transition" values, as setting texts.
std::map<std::string, std::string> settings(PacePreset preset);

} // namespace movlark
