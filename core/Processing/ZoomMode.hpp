#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

template <class E> std::optional<E> fromRawValue(std::string_view text);

// How a zoom toward an element is done: on the recorded frames (digital) or by the browser's
// own page zoom.
enum class ZoomMode { digital, page };

inline constexpr std::array<ZoomMode, 2> allZoomModes{ZoomMode::digital, ZoomMode::page};

// The raw value is the case's name.
std::string_view rawValue(ZoomMode value);
// Exact, case-sensitive match of the raw value; anything else gives no value.
template <> std::optional<ZoomMode> fromRawValue<ZoomMode>(std::string_view text);

} // namespace movlark
