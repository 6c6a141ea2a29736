#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

template <class E> std::optional<E> fromRawValue(std::string_view text);

// How an element highlight is drawn around a resolved element.
enum class HighlightStyle { outline, glow, box };

inline constexpr std::array<HighlightStyle, 3> allHighlightStyles{HighlightStyle::outline,
                                                                  HighlightStyle::glow, HighlightStyle::box};

// The raw value is the case's name.
std::string_view rawValue(HighlightStyle value);
// Exact, case-sensitive match of the raw value; anything else gives no value.
template <> std::optional<HighlightStyle> fromRawValue<HighlightStyle>(std::string_view text);

} // namespace movlark
