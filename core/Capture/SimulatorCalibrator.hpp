#pragma once

#include "Capture/SimulatorCalibration.hpp"
#include "Types/Geometry.hpp"
#include "Types/Image.hpp"

#include <optional>
#include <vector>

namespace movlark {

// Finds a device screenshot inside a capture of the Simulator window by normalised
// cross-correlation: a coarse pass over the whole window 40 working pixels wide at 19 zooms
// finds the scale and rough place and rejects ambiguous matches (a uniform or repeating screen);
// a fine pass 128 working pixels wide around that place settles the rectangle.
//
// Pure computation on the calling thread; no shared state. Every failure is an absent result.
struct SimulatorCalibrator {
    static constexpr int coarseWorkingWidth = 40;
    static constexpr int fineWorkingWidth = 128;
    // A template smaller than this in either direction (working pixels) says too little to match.
    static constexpr int minimumTemplateSide = 8;
    // Candidates whose centres are further apart than this (working pixels) are distinct places.
    static constexpr double rivalDistance = 3.0;
    // The best must beat a distinct rival by this much to count as unambiguous.
    static constexpr double ambiguityMargin = 0.05;

    // 0.10, 0.15, …, 1.00 (19 values, each 0.1 + 0.05·i as one fused multiply-add).
    static const std::vector<double>& coarseZooms();

    // windowImage: the window capture in pixels; windowScale: its pixels per point;
    // deviceScreenshot: the device's screen in device pixels. None when no trustworthy match
    // reaches `minConfidence`.
    static std::optional<SimulatorCalibration> calibrate(const Image& windowImage, double windowScale,
                                                         const Image& deviceScreenshot, double minConfidence);

    // ---- the two passes (exposed for tests and benchmarks) ----

    struct SearchResult {
        SimulatorCalibration best;
        std::optional<double> rivalConfidence; // best score seen at a distinct place
    };

    // Every position of every zoom over the whole window at `workingWidth`.
    static std::optional<SearchResult> exhaustiveSearch(const Image& windowImage, Size windowPointSize,
                                                        const Image& deviceScreenshot, double deviceAspect,
                                                        int workingWidth, const std::vector<double>& zooms);

    // Positions within `marginPoints` of `around`'s origin (window points) at `workingWidth`.
    static std::optional<SimulatorCalibration> localizedSearch(const Image& windowImage, Size windowPointSize,
                                                               const Image& deviceScreenshot,
                                                               double deviceAspect, int workingWidth,
                                                               const std::vector<double>& zooms,
                                                               const Rect& around, double marginPoints);
};

} // namespace movlark
