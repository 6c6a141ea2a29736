#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace movlark {

template <class E> std::optional<E> fromRawValue(std::string_view text);

// The button of a synthetic click.
enum class MouseButtonType { left, right };

inline constexpr std::array<MouseButtonType, 2> allMouseButtonTypes{MouseButtonType::left,
                                                                    MouseButtonType::right};

// The raw value is the case's name.
std::string_view rawValue(MouseButtonType value);
// Exact, case-sensitive match of the raw value; anything else gives no value.
template <> std::optional<MouseButtonType> fromRawValue<MouseButtonType>(std::string_view text);

} // namespace movlark
