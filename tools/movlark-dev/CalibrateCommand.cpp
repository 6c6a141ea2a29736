/*
 * Registers the calibrate subcommand, which tries the zoom calibrator on drawn pictures whose
 * right answer is known. The options give sizes, a zoom and optionally a place; from them comes a
 * placed rectangle in window points, which is checked, printed, scaled to pixels and drawn.
 * SimulatorCalibrator then searches the window picture without being told the placed zoom or
 * rectangle. Placed and found are printed side by side for the reader to compare: the exit status
 * tells only whether a match was reported, not how close it is.
 */
#include "Command.hpp"

#include "Capture/SimulatorCalibrator.hpp"
#include "TestDoubles/FakeSimulatorScreen.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace movlark::dev {
namespace MOVLARK_UNITY_ID {

std::string rectText(const Rect& r) {
    // snprintf cuts an overlong text at the buffer's end, so extreme coordinates shorten the
    // output instead of overrunning it.
    char text[128];
    std::snprintf(text, sizeof text, "%.1f,%.1f,%.1f,%.1f", r.x, r.y, r.width, r.height);
    return text;
}

// "X,Y" in window points.
Point parsePoint(const std::string& text) {
    auto comma = text.find(',');
    try {
        if (comma != std::string::npos) {
            // stod stops at the first character it can't read, so both counts must cover their
            // whole piece. "10,20px" reads 20 but uses 2 of 4 characters, and "10,20,30" uses 2 of
            // the 5 in "20,30"; both are refused. Text with no number makes stod throw, and that
            // ends in the same usage error.
            std::size_t used1 = 0, used2 = 0;
            double x = std::stod(text.substr(0, comma), &used1);
            double y = std::stod(text.substr(comma + 1), &used2);
            if (used1 == comma && used2 == text.size() - comma - 1) return {x, y};
        }
    } catch (const std::exception&) {
    }
    throw UsageError("--at takes X,Y in window points, not '" + text + "'");
}

// Places a synthetic device screenshot at a known zoom inside a synthetic Simulator window and
// runs the calibrator on the pair: what it finds, against what was placed, and how long it took.
int runCalibrate(const Args& args) {
    const auto [shotWidth, shotHeight] = args.size("shot");
    const auto [windowWidth, windowHeight] = args.size("window");
    const double zoom = args.number("zoom");
    const double scale = args.numberOr("scale", 1.0);
    const double minConfidence = args.numberOr("min-confidence", 0.75);
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with zero and negatives.
    if (!(zoom > 0)) throw UsageError("--zoom takes a positive number");
    if (!(scale > 0)) throw UsageError("--scale takes a positive number");

    // A 400x800 shot at zoom 0.5 covers 200x400 points; in a 600x500 window without --at it is
    // centred at (200, 50).
    const Size placedSize{shotWidth * zoom, shotHeight * zoom};
    const Point origin = args.option("at") ? parsePoint(*args.option("at"))
                                           : Point{(windowWidth - placedSize.width) / 2,
                                                   (windowHeight - placedSize.height) / 2};
    const Rect placed{origin.x, origin.y, placedSize.width, placedSize.height};
    // Touching an edge is allowed; only reaching past it is an error.
    if (placed.x < 0 || placed.y < 0 || placed.maxX() > windowWidth || placed.maxY() > windowHeight)
        throw UsageError("the screenshot at that zoom and place does not fit inside the window");

    const Image shot = FakeSimulatorScreen::devicePicture(shotWidth, shotHeight, 0);
    // Points become pixels here. The cast drops any fraction (333 points at scale 1.5 give 499
    // pixels), while the placed rectangle below is scaled without rounding.
    const int windowPixelWidth = static_cast<int>(windowWidth * scale);
    const int windowPixelHeight = static_cast<int>(windowHeight * scale);
    // With --black the window is all zero bytes, four per pixel, and holds nothing of the shot,
    // although the "placed" line is still printed. The size is widened before multiplying so that
    // a large window doesn't overflow int.
    const Image window =
        args.flag("black")
            ? Image::adopt(
                  windowPixelWidth, windowPixelHeight,
                  std::vector<uint8_t>(static_cast<std::size_t>(windowPixelWidth) * windowPixelHeight * 4, 0))
            : FakeSimulatorScreen::windowPicture(
                  shot, windowPixelWidth, windowPixelHeight,
                  {placed.x * scale, placed.y * scale, placed.width * scale, placed.height * scale});
    if (!shot || !window) throw std::runtime_error("could not draw the synthetic pictures");
    char line[256];
    std::snprintf(line, sizeof line, "placed zoom=%.4f rect=%s", zoom, rectText(placed).c_str());
    std::cout << line << "\n";

    // The coarse pass alone: its pick and the best distinct rival behind the ambiguity test.
    if (args.flag("verbose")) {
        // This search takes the window size in points and the shot's height over width, 2.0 for a
        // 400x800 shot. It runs before the clock starts, so --verbose adds nothing to the elapsed
        // time printed.
        auto coarse = SimulatorCalibrator::exhaustiveSearch(
            window, {static_cast<double>(windowWidth), static_cast<double>(windowHeight)}, shot,
            static_cast<double>(shotHeight) / shotWidth, SimulatorCalibrator::coarseWorkingWidth,
            SimulatorCalibrator::coarseZooms());
        if (coarse) {
            std::snprintf(line, sizeof line, "coarse zoom=%.4f rect=%s confidence=%.4f", coarse->best.zoom,
                          rectText(coarse->best.screenRect).c_str(), coarse->best.confidence);
            std::cout << line;
            if (coarse->rivalConfidence) {
                std::snprintf(line, sizeof line, " rival=%.4f", *coarse->rivalConfidence);
                std::cout << line;
            }
            std::cout << "\n";
        } else {
            std::cout << "coarse none\n";
        }
    }

    // Started after the drawing and the coarse pass, so the time covers calibrate alone; a steady
    // clock is not disturbed by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    auto found = SimulatorCalibrator::calibrate(window, scale, shot, minConfidence);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (found) {
        std::snprintf(line, sizeof line, "found zoom=%.4f rect=%s confidence=%.4f", found->zoom,
                      rectText(found->screenRect).c_str(), found->confidence);
        std::cout << line << "\n";
    } else {
        std::cout << "found none\n";
    }
    std::snprintf(line, sizeof line, "elapsed=%.3f s", elapsed);
    std::cout << line << "\n";
    // Finding nothing is an ordinary result with its own status, reported after the elapsed line,
    // not an exception.
    return found ? 0 : 1;
}

// The constructor adds the command during static initialization. The third field lists the options
// that take no value; a new switch has to be added there as well as to the usage text.
const Registration registration({"calibrate",
                                 "calibrate --shot WxH --zoom Z --window WxH [--scale S] [--at X,Y] "
                                 "[--min-confidence C] [--black] [--verbose]",
                                 {"black", "verbose"},
                                 runCalibrate});

} // namespace
} // namespace movlark::dev
