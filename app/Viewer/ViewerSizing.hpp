#pragma once

#include "Types/Geometry.hpp"

#include <optional>

namespace movlark::ViewerSizing {

// Window sizes of the viewer and the preview editor, in points (one image pixel counting as
// one point). `visibleFrame` is the usable area of the screen the window opens on.

// A viewer's content: the image when it fits in 80% of the visible area, else scaled into it;
// never below 200 × 150 (the player letterboxes where a minimum applies).
Size viewerContentSize(double pixelWidth, double pixelHeight, Size visibleFrame);

// The content size for actual-size viewing: the image, capped at 90% of the visible area; the
// image itself without a screen. None when the image has no size (the window stays).
std::optional<Size> actualSizeContent(double pixelWidth, double pixelHeight, std::optional<Size> visibleFrame);

// The preview editor's player area: the image scaled into min(600, 60%) × (min(500, 60%) − 48)
// when larger, never below 320 × 200. The window adds the 48-point action bar below it.
Size previewPlayerSize(double pixelWidth, double pixelHeight, Size visibleFrame);

inline constexpr double kPreviewActionBarHeight = 48;

} // namespace movlark::ViewerSizing
