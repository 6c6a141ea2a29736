#pragma once

#include "Types/Geometry.hpp"

#include <functional>

namespace movlark {

// Where a point of the recorded picture shows once the transforms already drawn over it have
// moved the picture (a digital zoom): time `t` on the frames' clock, the point in frame pixels
// (origin top-left) and the picture's size in, the point in the same picture's pixels out.
// Marks drawn later over such a picture (the cursor, click rings) pass their place through it, so
// they land on the content they belong to and keep their own size. Empty: the picture is where it
// was recorded.
using PictureMotion = std::function<Point(double t, Point framePixel, Size pictureSize)>;

} // namespace movlark
