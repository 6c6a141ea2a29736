#pragma once

#include "Types/Geometry.hpp"

namespace movlark {

// Delivers one left-button click at a point in global display points (origin top-left of the
// main display, y down). Host-supplied; reports no error (a click that cannot be posted is
// dropped). Called synchronously from the Simulator session's operation.
class PointClicker {
public:
    virtual ~PointClicker() = default;
    virtual void click(Point at) = 0;
};

} // namespace movlark
