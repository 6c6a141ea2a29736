#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

template <class E> std::optional<E> fromRawValue(std::string_view text);

// Whether a fake browser bar is painted over browser recordings: "faux" paints it, "none"
// paints nothing.
enum class FauxChromeStyle { faux, frameless };

inline constexpr std::array<FauxChromeStyle, 2> allFauxChromeStyles{FauxChromeStyle::faux,
                                                                    FauxChromeStyle::frameless};

// "faux" or "none".
std::string_view rawValue(FauxChromeStyle value);
// Exact, case-sensitive match of the raw value; anything else gives no value.
template <> std::optional<FauxChromeStyle> fromRawValue<FauxChromeStyle>(std::string_view text);

} // namespace movlark
