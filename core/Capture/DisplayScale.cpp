/*
 * Picks the display a rectangle belongs to and turns that display's mode into a pixels-per-point
 * scale. selectDisplay makes the choice on plain id and bounds pairs; the other functions read the
 * provider's active displays and build on it. When nothing overlaps, displayID falls back to the
 * main display, while regionFactor passes the empty result on.
 */
#include "Capture/DisplayScale.hpp"

#include "Platform/DisplayProvider.hpp"

namespace movlark {

namespace {

// Shared edges count as inside, so a region exactly the size of a display belongs to it.
bool containsWhole(const Rect& outer, const Rect& inner) {
    Rect o = outer.standardized(), i = inner.standardized();
    return i.minX() >= o.minX() && i.maxX() <= o.maxX() && i.minY() >= o.minY() && i.maxY() <= o.maxY();
}

// A mode 3840 pixels and 1920 points wide gives 2.0. Requiring both widths to be positive also
// rules out a division by zero.
double modeScale(const DisplayInfo& display) {
    if (display.modeWidth > 0 && display.modePixelWidth > 0)
        return static_cast<double>(display.modePixelWidth) / static_cast<double>(display.modeWidth);
    return DisplayScale::fallback;
}

double overlapArea(const Rect& a, const Rect& b) {
    Rect overlap = a.intersection(b);
    return overlap.isEmpty() ? 0.0 : overlap.width * overlap.height;
}

} // namespace

std::optional<uint32_t> DisplayScale::selectDisplay(const std::vector<DisplayBounds>& from,
                                                    const Rect& containing) {
    for (const DisplayBounds& display : from)
        if (containsWhole(display.bounds, containing)) return display.id;
    std::optional<uint32_t> best;
    // Starting at zero keeps a display that merely touches the rectangle from being chosen.
    double bestArea = 0;
    for (const DisplayBounds& display : from) {
        double area = overlapArea(display.bounds, containing);
        if (area > bestArea) { // strictly larger: the earlier display wins a tie
            bestArea = area;
            best = display.id;
        }
    }
    return best;
}

std::optional<uint32_t> DisplayScale::displayID(const Rect& containing) {
    auto provider = DisplayProvider::current();
    std::vector<DisplayBounds> displays;
    for (const DisplayInfo& display : provider->activeDisplays())
        displays.push_back({display.id, display.bounds});
    if (displays.empty()) return std::nullopt;
    if (auto chosen = selectDisplay(displays, containing)) return chosen;
    return provider->mainDisplayID();
}

double DisplayScale::factor(uint32_t forDisplay) {
    for (const DisplayInfo& display : DisplayProvider::current()->activeDisplays())
        if (display.id == forDisplay) return modeScale(display);
    return fallback;
}

double DisplayScale::factor(const Rect& containing) {
    auto id = displayID(containing);
    return id ? factor(*id) : fallback;
}

std::optional<double> DisplayScale::regionFactor(const Rect& region) {
    // One reading of the list serves both the choice and the lookup, so the chosen id is searched
    // among the very displays it came from.
    const std::vector<DisplayInfo> displays = DisplayProvider::current()->activeDisplays();
    std::vector<DisplayBounds> bounds;
    for (const DisplayInfo& display : displays)
        bounds.push_back({display.id, display.bounds});
    const std::optional<uint32_t> chosen = selectDisplay(bounds, region);
    if (!chosen) return std::nullopt;
    for (const DisplayInfo& display : displays)
        if (display.id == *chosen) return modeScale(display);
    return std::nullopt;
}

} // namespace movlark
