#pragma once

// Ownership of Cairo's C objects and the path shapes drawn with them, shared by the canvas and
// the effects that draw into scratch surfaces of their own. Only core sources include this
// (Cairo is linked privately to the core library); public headers never expose Cairo types.

#include "Types/Geometry.hpp"

#include <cairo.h>

#include <memory>

namespace movlark::cairo {

struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
// Finishing before the last unref detaches the surface from pixel memory it does not own, even
// if something (an escape-hatch caller) still holds a reference to it.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const {
        cairo_surface_finish(surface);
        cairo_surface_destroy(surface);
    }
};

using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Adds the rectangle (standardized) to the current path as a closed sub-path.
void addRectPath(cairo_t* cr, const Rect& rect);

// Adds the rectangle (standardized) with quarter-circle corners to the current path. The radius is
// limited to half the shorter side; a radius that is not finite or not above zero gives square
// corners.
void addRoundedRectPath(cairo_t* cr, const Rect& rect, double cornerRadius);

} // namespace movlark::cairo
