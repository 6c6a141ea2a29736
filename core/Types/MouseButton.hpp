#pragma once

namespace movlark {

enum class MouseButton { left, right, other };

} // namespace movlark
