#pragma once

#include "Types/Geometry.hpp"

#include <array>
#include <string>

namespace movlark {

// Where the selection overlay and the window picker put what they draw, in view coordinates (y
// up), and the figures that follow the increase-contrast setting. Pure functions; the forms
// measure their texts and pass the sizes in.
namespace OverlayGeometry {

// Selection overlay.
double dimmingAlpha(bool increaseContrast); // 0.35, 0.45
double outlineWidth(bool increaseContrast); // 2, 3
inline constexpr double kBorderDashOn = 6;
inline constexpr double kBorderDashOff = 4;
inline constexpr double kMinimumSelection = 20;
// Both limits inclusive: 20 × 20 is accepted, 19.9 on either side is not.
bool isLargeEnough(const Rect& selection);

// "400 × 300": the size in whole points, truncated.
std::string sizeLabelText(const Rect& selection);
// The label's text origin: below the selection (12 points under it), or 6 points above it when
// that would put it under y = 2.
Point sizeLabelOrigin(const Rect& selection, Size text);
// Its rounded background, 6 points beyond the text on the left and right and 3 above and below.
Rect sizeLabelBackground(Point textOrigin, Size text);
// The eight handles: bottom row, middle row, top row, each left to right.
std::array<Point, 8> handlePoints(const Rect& selection);
Rect handleSquare(Point handle);
// A text centred on the bounds.
Point centredTextOrigin(const Rect& bounds, Size text);

// Window picker.
double pickerDimmingAlpha(bool increaseContrast); // 0.3, 0.4
double pickerLineWidth(bool increaseContrast);    // 3, 4
// The label's rounded background: centred on the window, 6 points above its top edge.
Rect pickerLabelBackground(const Rect& window, Size text);
Point pickerLabelTextOrigin(const Rect& background);
// The help text: centred horizontally, 40 points above the bottom.
Point pickerHelpTextOrigin(const Rect& bounds, Size text);

} // namespace OverlayGeometry
} // namespace movlark
