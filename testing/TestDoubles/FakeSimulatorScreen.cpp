/*
 * Paints a made-up phone screen, and a window with such a screen set into it, from plain shapes.
 * Layout is written with the origin at the top left and flipped into the canvas's y-up space shape
 * by shape. Shapes are painted back to front, so the order of the calls decides what covers what.
 * The device picture depends only on its size and time, and both pictures come back empty when no
 * canvas can be created.
 */
#include "TestDoubles/FakeSimulatorScreen.hpp"

#include "Platform/Canvas.hpp"

#include <array>
#include <cmath>

namespace movlark {

namespace {

// A rectangle given with a top-left origin, turned into the canvas's y-up space.
Rect fromTop(double canvasHeight, double x, double y, double width, double height) {
    // On a canvas 100 high, a box 20 high placed 10 from the top gets y = 70 and reaches up to 90.
    return {x, canvasHeight - y - height, width, height};
}

// The widget dots index this directly with 0, 2 and 4, so it needs at least five entries; the
// tiles and the dock wrap round by its size.
constexpr std::array<Color, 7> tileColors{{
    {0.95, 0.35, 0.30, 1},
    {0.25, 0.75, 0.40, 1},
    {0.98, 0.80, 0.20, 1},
    {0.30, 0.55, 0.95, 1},
    {0.85, 0.40, 0.85, 1},
    {0.15, 0.80, 0.85, 1},
    {0.98, 0.60, 0.15, 1},
}};

} // namespace

Image FakeSimulatorScreen::devicePicture(int width, int height, double time) {
    auto canvas = Canvas::create(width, height);
    if (!canvas) return {};
    const double w = width, h = height, u = w / 100.0;

    // Background: a smooth vertical blend from deep blue at the top to purple at the bottom.
    constexpr int bands = 24;
    for (int i = 0; i < bands; ++i) {
        const double f = static_cast<double>(i) / (bands - 1);
        // Each band is one unit taller than its share, so rounding leaves no gap; the next band
        // paints over the overlap.
        canvas->fillRect(fromTop(h, 0, h * i / bands, w, h / bands + 1),
                         {0.10 + 0.35 * f, 0.15, 0.45 - 0.1 * f, 1});
    }
    // Status bar.
    canvas->fillRect(fromTop(h, 0, 0, w, h * 0.05), {0.05, 0.05, 0.08, 1});
    canvas->fillRoundedRect(fromTop(h, 78 * u, h * 0.015, 14 * u, h * 0.02), u, {0.9, 0.9, 0.9, 1});
    // A widget card with three dots of different colours.
    canvas->fillRoundedRect(fromTop(h, 6 * u, h * 0.08, 88 * u, h * 0.2), 5 * u, {0.96, 0.95, 0.92, 1});
    for (int i = 0; i < 3; ++i)
        canvas->fillEllipse(fromTop(h, (12 + 27 * i) * u, h * 0.11 + i * 2 * u, 16 * u, 16 * u),
                            tileColors[i * 2]);
    // Large tiles in an irregular grid: some places empty, sizes varying.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            const int k = row * 3 + column;
            // Leaves out the middle of the second row and the left of the fourth, so ten tiles
            // remain.
            if (k == 4 || k == 9) continue;
            // Sides run from 22 to 28 units: k = 1 gives 27, k = 3 gives 23. Columns are 30 units
            // apart, so neighbours never touch. Rows are 28 apart, and the full 28 falls only on k
            // = 4, which is skipped, and k = 11 in the last row.
            const double side = (22 + (k * 5) % 7) * u;
            canvas->fillRoundedRect(fromTop(h, (8 + 30 * column) * u, h * 0.33 + row * 28 * u, side, side),
                                    5 * u, tileColors[(k * 3) % tileColors.size()]);
        }
    }
    // A progress bar that fills every two seconds: the only moving part.
    const double progress = std::fmod(std::max(0.0, time), 2.0) / 2.0;
    canvas->fillRoundedRect(fromTop(h, 10 * u, h * 0.30, 80 * u, 2 * u), u, {0.3, 0.3, 0.35, 1});
    // At 2.5 seconds progress is 0.25 and the fill 20 of 80 units wide. At 0, at exact multiples
    // of two seconds and for negative times only the track shows.
    if (progress > 0)
        canvas->fillRoundedRect(fromTop(h, 10 * u, h * 0.30, 80 * u * progress, 2 * u), u,
                                {0.4, 0.9, 0.5, 1});
    // Dock.
    canvas->fillRoundedRect(fromTop(h, 4 * u, h - 26 * u, 92 * u, 22 * u), 7 * u, {0.75, 0.72, 0.80, 1});
    // The colours picked are 1, 3, 5 and, as 7 wraps round, 0.
    for (int i = 0; i < 4; ++i)
        canvas->fillRoundedRect(fromTop(h, (9 + 22 * i) * u, h - 22 * u, 16 * u, 14 * u), 3.5 * u,
                                tileColors[(i * 2 + 1) % tileColors.size()]);
    return canvas->makeImage();
}

Image FakeSimulatorScreen::windowPicture(const Image& screen, int windowWidth, int windowHeight,
                                         const Rect& screenRect) {
    auto canvas = Canvas::create(windowWidth, windowHeight);
    if (!canvas) return {};
    const double h = windowHeight;
    canvas->fillRect({0, 0, static_cast<double>(windowWidth), h}, {0.93, 0.93, 0.93, 1});
    canvas->fillRect(fromTop(h, 0, 0, windowWidth, 28), {0.82, 0.82, 0.84, 1});
    // Four percent of the screen's width but at least 4: a width of 300 gives 12, a width of 50
    // gives 4 instead of 2.
    const double bezel = std::max(4.0, screenRect.width * 0.04);
    canvas->fillRoundedRect(fromTop(h, screenRect.x - bezel, screenRect.y - bezel,
                                    screenRect.width + 2 * bezel, screenRect.height + 2 * bezel),
                            bezel * 2, {0.08, 0.08, 0.09, 1});
    // Without a screen image the dark body painted above stays visible in its place.
    if (screen)
        canvas->drawImage(screen,
                          fromTop(h, screenRect.x, screenRect.y, screenRect.width, screenRect.height));
    return canvas->makeImage();
}

} // namespace movlark
