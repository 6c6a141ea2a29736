#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

template <class E> std::optional<E> fromRawValue(std::string_view text);

// Direction of synthetic scroll-wheel input.
enum class ScrollDirection { up, down, left, right };

inline constexpr std::array<ScrollDirection, 4> allScrollDirections{
    ScrollDirection::up, ScrollDirection::down, ScrollDirection::left, ScrollDirection::right};

// The raw value is the case's name.
std::string_view rawValue(ScrollDirection value);
// Exact, case-sensitive match of the raw value; anything else gives no value.
template <> std::optional<ScrollDirection> fromRawValue<ScrollDirection>(std::string_view text);

} // namespace movlark
