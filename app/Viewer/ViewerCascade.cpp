#include "Viewer/ViewerCascade.hpp"

#include <algorithm>
#include <cmath>

namespace movlark::ViewerCascade {

namespace {

bool taken(Point corner, const std::vector<Point>& openCorners) {
    return std::any_of(openCorners.begin(), openCorners.end(), [&](Point open) {
        return std::fabs(open.x - corner.x) < kStep / 2 && std::fabs(open.y - corner.y) < kStep / 2;
    });
}

} // namespace

Point topLeft(Size window, Rect visibleFrame, const std::vector<Point>& openCorners) {
    const Rect area = visibleFrame.standardized();
    const double right = area.maxX() - window.width, bottom = area.maxY() - window.height;
    if (right < area.x || bottom < area.y) return {area.x, area.y};
    const Point centred{std::floor(area.midX() - window.width / 2), std::floor(area.midY() - window.height / 2)};
    Point corner = centred;
    // Every candidate lies in the area and each diagonal starts further right: the walk ends
    // after at most a few diagonals per open viewer.
    const std::size_t limit = (openCorners.size() + 1) * 64;
    int diagonal = 0;
    for (std::size_t tries = 0; tries < limit; ++tries) {
        if (!taken(corner, openCorners)) return corner;
        corner = {corner.x + kStep, corner.y + kStep};
        if (corner.x > right || corner.y > bottom) {
            ++diagonal;
            corner = {area.x + diagonal * kStep, area.y};
            if (corner.x > right) return centred;
        }
    }
    return centred;
}

} // namespace movlark::ViewerCascade
