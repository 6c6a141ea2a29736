#pragma once

#include "Foundation/JSONValue.hpp"
#include "Driving/CDPCalibration.hpp"
#include "Types/Geometry.hpp"

#include <optional>

namespace movlark::CDPGeometry {

struct Resolved {
    Point pageCenter; // CSS pixels in the viewport: where DevTools mouse events go
    Rect screenRect;  // on screen with a calibration, else in CSS pixels
};

// An element box as a page script reports it ({x, y, w, h} in CSS pixels). Throws
// DemoDriverError::notFound "element not found or not visible" when a member is missing or not
// a number. A zero-sized box resolves like any other.
Resolved resolve(const JSONValue::Object& box, const std::optional<CDPCalibration>& calibration);

// The box on screen with a calibration, unchanged without one.
Rect mapped(const Rect& pageBox, const std::optional<CDPCalibration>& calibration);

} // namespace movlark::CDPGeometry
