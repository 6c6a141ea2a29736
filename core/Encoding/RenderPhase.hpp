#pragma once

#include <string_view>

namespace movlark {

// The tag of phase-aware encoding progress: building palettes, then writing the file.
enum class RenderPhase { palette, encode };

// "Palette" or "Encoding".
std::string_view label(RenderPhase phase);

} // namespace movlark
