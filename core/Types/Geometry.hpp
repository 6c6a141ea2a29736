#pragma once

#include <algorithm>
#include <cmath>

namespace movlark {

// Plain double-precision geometry. Which coordinate space a value lives in (screen points
// top-left y-down, frame pixels top-left y-down, canvas pixels bottom-left y-up) is said by
// the name of the variable or field that holds it, never by the type.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return std::min(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxX() const { return std::max(x, x + width); }
    double maxY() const { return std::max(y, y + height); }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    bool isEmpty() const { return width == 0 || height == 0; }

    // Same edges, non-negative width and height.
    Rect standardized() const { return {minX(), minY(), std::fabs(width), std::fabs(height)}; }
    // Inclusive of the lower edges, exclusive of the upper ones, like the platform's containment.
    bool contains(Point p) const {
        Rect r = standardized();
        return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
    }
    bool intersects(const Rect& other) const {
        Rect a = standardized(), b = other.standardized();
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }
    // Empty rect at the origin when they do not overlap.
    Rect intersection(const Rect& other) const {
        Rect a = standardized(), b = other.standardized();
        double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
        double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect insetBy(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace movlark
