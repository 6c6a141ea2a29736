#pragma once

#include "Platform/Canvas.hpp"

#include <optional>
#include <string_view>

namespace movlark::HexColor {

// "#RRGGBB" or "RRGGBB" (either case) to an opaque colour; none for any other text.
std::optional<Color> parse(std::string_view text);

} // namespace movlark::HexColor
