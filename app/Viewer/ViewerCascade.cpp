/*
 * Picks the top-left corner for a new viewer window and measures how much of one viewer others
 * hide. topLeft() first works out which parts of the open viewers still show, then tries the
 * cascade points followed by the edge-aligned places, and returns the first one whose worst cover
 * stays within the limit. Both public functions rest on uncoveredPart(), whose rectangles are
 * disjoint so that their areas can simply be added. The open viewers must come in opening order,
 * since only later ones count as covering earlier ones.
 */
#include "Viewer/ViewerCascade.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace movlark::ViewerCascade {

namespace {

double overlapArea(const Rect& a, const Rect& b) {
    const double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    // Both spans are tested because two rectangles apart on both axes give two negative spans,
    // whose product would be positive.
    return w > 0 && h > 0 ? w * h : 0;
}

double area(const Rect& r) {
    // The absolute value lets a rectangle with a negative width or height count in full before it
    // is standardized.
    return std::fabs(r.width * r.height);
}

// What of `viewer` none of `over` covers, as disjoint rectangles: the cells of the grid their
// edges draw over it that lie outside all of them, runs of a row joined.
std::vector<Rect> uncoveredPart(const Rect& viewer, const std::vector<Rect>& over) {
    const Rect v = viewer.standardized();
    std::vector<Rect> clipped;
    // Clipping keeps every grid line within the viewer and drops the rectangles that miss it.
    for (const Rect& r : over)
        if (const Rect c = v.intersection(r); !c.isEmpty()) clipped.push_back(c);
    if (clipped.empty()) return area(v) > 0 ? std::vector<Rect>{v} : std::vector<Rect>{};
    std::vector<double> xs{v.minX(), v.maxX()}, ys{v.minY(), v.maxY()};
    for (const Rect& c : clipped) {
        xs.insert(xs.end(), {c.minX(), c.maxX()});
        ys.insert(ys.end(), {c.minY(), c.maxY()});
    }
    for (std::vector<double>* edges : {&xs, &ys}) {
        std::sort(edges->begin(), edges->end());
        // Shared edges collapse into one line, else the grid would hold cells of no width or
        // height.
        edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
    }
    std::vector<Rect> open;
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        // xs.size() stands for "no run open", as no cell index reaches it.
        std::size_t runStart = xs.size();
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            // No clipped edge crosses the inside of a cell, so its middle answers for the whole
            // cell.
            const Point middle{(xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2};
            const bool covered = std::any_of(clipped.begin(), clipped.end(),
                                             [&](const Rect& c) { return c.contains(middle); });
            if (!covered && runStart == xs.size()) runStart = i;
            if ((covered || i + 2 == xs.size()) && runStart != xs.size()) {
                // A covered cell closes the run at its left edge, an open last cell at its right.
                // With edges 0, 10, 20, 30 and the middle cell covered, the row yields 0 to 10 and
                // 20 to 30.
                const std::size_t end = covered ? i : i + 1;
                open.push_back({xs[runStart], ys[j], xs[end] - xs[runStart], ys[j + 1] - ys[j]});
                runStart = xs.size();
            }
        }
    }
    return open;
}

// The grid's points in cascade order: diagonal 0 from the corner, then 1, 2, … starting along
// the top edge, then -1, -2, … starting down the left edge; each walked from its start.
std::vector<Point> candidates(Rect area, double right, double bottom) {
    // The 1 counts the point at offset 0: 100 points of room give floor(100 / 28) + 1 = 4 columns,
    // at 0, 28, 56 and 84. topLeft() returns early when there is no room, so both counts are at
    // least 1 here.
    const auto columns = static_cast<long>(std::floor((right - area.x) / kStep)) + 1;
    const auto rows = static_cast<long>(std::floor((bottom - area.y) / kStep)) + 1;
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(columns * rows));
    auto walk = [&](long column, long row) {
        for (; column < columns && row < rows; ++column, ++row)
            points.push_back({area.x + double(column) * kStep, area.y + double(row) * kStep});
    };
    for (long d = 0; d < columns; ++d)
        walk(d, 0);
    // Starts at 1 because diagonal 0 is already walked; a repeat would list its points twice.
    for (long d = 1; d < rows; ++d)
        walk(0, d);
    return points;
}

} // namespace

double coveredShare(const Rect& viewer, const std::vector<Rect>& over) {
    const double whole = area(viewer);
    // The negated test also catches a NaN area, and it keeps the division below from meeting 0.
    if (!(whole > 0)) return 0;
    double open = 0;
    for (const Rect& r : uncoveredPart(viewer, over))
        open += area(r);
    return std::clamp(1 - open / whole, 0.0, 1.0);
}

Point topLeft(Size window, Rect visibleFrame, const std::vector<Rect>& openViewers) {
    const Rect screen = visibleFrame.standardized();
    const double right = screen.maxX() - window.width, bottom = screen.maxY() - window.height;
    if (right < screen.x || bottom < screen.y) return {screen.x, screen.y};

    // What of each open viewer the ones opened after it leave uncovered, measured once.
    struct Open {
        Rect frame;
        double area;
        std::vector<Rect> uncovered;
        double uncoveredArea = 0;
    };
    std::vector<Open> open;
    for (std::size_t i = 0; i < openViewers.size(); ++i) {
        Open o{openViewers[i].standardized(), area(openViewers[i]), {}, 0};
        // worstCover() divides by this area, so a viewer without one is left out.
        if (!(o.area > 0)) continue;
        // The list starts at i + 1, so the last viewer opened gets an empty one and counts as
        // wholly uncovered.
        o.uncovered =
            uncoveredPart(o.frame, {openViewers.begin() + std::ptrdiff_t(i) + 1, openViewers.end()});
        for (const Rect& r : o.uncovered)
            o.uncoveredArea += area(r);
        open.push_back(std::move(o));
    }
    auto cornerTaken = [&](Point corner) {
        return std::any_of(open.begin(), open.end(), [&](const Open& o) {
            // Both axes must be closer than 14 points, so a corner straight beside or below an
            // open one stays available.
            return std::fabs(o.frame.x - corner.x) < kStep / 2 && std::fabs(o.frame.y - corner.y) < kStep / 2;
        });
    };
    // The largest share of an open viewer the window would leave covered there.
    auto worstCover = [&](Point corner) {
        const Rect placed{corner.x, corner.y, window.width, window.height};
        double worst = 0;
        for (const Open& o : open) {
            // A viewer the window does not touch is skipped even when others already hide it
            // beyond the limit, as this place makes it no worse.
            if (!o.frame.intersects(placed)) continue;
            double hidden = 0;
            for (const Rect& r : o.uncovered)
                hidden += overlapArea(r, placed);
            // For a viewer of area 100 with 40 still showing, a window hiding 35 of that gives 1 -
            // (40 - 35) / 100 = 0.95, over the limit of 0.9.
            worst = std::max(worst, 1 - (o.uncoveredArea - hidden) / o.area);
        }
        return worst;
    };

    // After the cascade, the places beside and against the open viewers' edges and the area's,
    // where a crowded screen still has room.
    std::vector<Point> places = candidates(screen, right, bottom);
    std::vector<double> xs{screen.x, right}, ys{screen.y, bottom};
    for (const Open& o : open) {
        xs.insert(xs.end(), {o.frame.minX(), o.frame.maxX(), o.frame.minX() - window.width,
                             o.frame.maxX() - window.width});
        ys.insert(ys.end(), {o.frame.minY(), o.frame.maxY(), o.frame.minY() - window.height,
                             o.frame.maxY() - window.height});
    }
    for (const double x : xs)
        for (const double y : ys)
            if (x >= screen.x && x <= right && y >= screen.y && y <= bottom) places.push_back({x, y});

    // Stays the answer when every place is passed over as taken.
    Point best{screen.x, screen.y};
    double bestCover = std::numeric_limits<double>::infinity();
    for (const Point corner : places) {
        if (cornerTaken(corner)) continue;
        const double cover = worstCover(corner);
        if (cover <= kMostCovered) return corner;
        // The strict comparison keeps the earlier place on a tie, so cascade order still decides.
        if (cover < bestCover) best = corner, bestCover = cover;
    }
    return best;
}

} // namespace movlark::ViewerCascade
