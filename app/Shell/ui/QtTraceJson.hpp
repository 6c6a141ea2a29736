#pragma once

#include <QRect>
#include <nlohmann/json.hpp>

namespace movlark {

// A rectangle as the trace writes it: {"x", "y", "width", "height"} in screen pixels.
inline nlohmann::json rectJson(const QRect& rect) {
    return {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
}

} // namespace movlark
