/*
 * Turns recorded input events into a time-ordered list of mouse positions, then interpolates a
 * smooth position between two neighbours in that list.
 */
#include "Processing/MouseTrack.hpp"

#include <algorithm>
#include <variant>

namespace movlark::MouseTrack {

std::vector<MouseControlPoint> controlPoints(const std::vector<InputEvent>& events) {
    std::vector<MouseControlPoint> points;
    points.reserve(events.size());
    for (const InputEvent& event : events) {
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                // The test runs at compile time, so the push is never instantiated for KeyDown and
                // that kind needs no x or y.
                if constexpr (!std::is_same_v<Kind, InputEvent::KeyDown>)
                    points.push_back({event.timestamp, kind.x, kind.y});
            },
            event.kind);
    }
    std::stable_sort(
        points.begin(), points.end(),
        [](const MouseControlPoint& a, const MouseControlPoint& b) { return a.timestamp < b.timestamp; });
    return points;
}

MouseControlPoint catmullRom(const std::vector<MouseControlPoint>& points, std::size_t lo, double t) {
    const std::size_t last = points.size() - 1;
    const MouseControlPoint& p1 = points[lo];
    const MouseControlPoint& p2 = points[std::min(lo + 1, last)];
    const MouseControlPoint& p0 = points[lo > 0 ? lo - 1 : 0];
    const MouseControlPoint& p3 = points[std::min(lo + 2, last)];
    const double span = p2.timestamp - p1.timestamp;
    // Two points with equal times have no span to divide by; u = 0 then gives p1's position.
    const double u = span > 0 ? (t - p1.timestamp) / span : 0.0;
    const double u2 = u * u, u3 = u2 * u;
    auto blend = [&](double a0, double a1, double a2, double a3) {
        // At u = 0 this reduces to a1 and at u = 1 to a2. For 0, 0, 10, 10 at u = 0.5 it gives 0.5
        // * (5 + 7.5 - 2.5) = 5.
        return 0.5 * (2 * a1 + (a2 - a0) * u + (2 * a0 - 5 * a1 + 4 * a2 - a3) * u2 +
                      (-a0 + 3 * a1 - 3 * a2 + a3) * u3);
    };
    return {t, blend(p0.x, p1.x, p2.x, p3.x), blend(p0.y, p1.y, p2.y, p3.y)};
}

} // namespace movlark::MouseTrack
