#pragma once

#include "Types/Geometry.hpp"

namespace movlark {

// Where a driver found an element: its frame in screen coordinates as the driver reports it.
struct ElementRect {
    Rect frame;

    Point center() const { return {frame.midX(), frame.midY()}; }
    friend bool operator==(const ElementRect&, const ElementRect&) = default;
};

} // namespace movlark
