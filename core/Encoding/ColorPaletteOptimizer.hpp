#pragma once

#include "Encoding/PaletteProgressReporter.hpp"
#include "Encoding/PaletteStrategy.hpp"
#include "Types/FrameList.hpp"
#include "Types/ProcessedFrame.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace movlark {

// Shared GIF palettes: one for all frames (`global`), or one per calm scene (`auto`). Quantized
// frames are new frames (the quantized image, the input's delay, no source time); frames left
// alone come back as they were. Nothing here throws: a frame that cannot be quantized is kept.
struct ColorPaletteOptimizer {
    struct Result {
        std::vector<ProcessedFrame> frames;
        bool usedGlobal = false; // every frame now shares one palette
    };
    using Progress = std::function<void(int64_t done, int64_t total)>;

    // `auto` and `global` through a reporter over `progress`; `perFrame` returns the frames.
    static Result optimize(const std::vector<ProcessedFrame>& frames, PaletteStrategy strategy,
                           const Progress& progress);

    // None without progress or frames; otherwise a reporter over all the frames.
    static std::unique_ptr<PaletteProgressReporter> makeReporter(const std::vector<ProcessedFrame>& frames,
                                                                 const Progress& progress);

    // One median-cut palette of 256 colours from about 500 samples of each of 20 to 39 evenly
    // spread frames (every frame below 40), then every frame quantized to it in parallel on the
    // shared worker pool. usedGlobal is false when no frame had pixels or a frame failed.
    static Result applyGlobalPalette(const std::vector<ProcessedFrame>& frames,
                                     PaletteProgressReporter* reporter);

    // Splits the frames into scenes and runs optimizeSegment on each, one scene after another.
    // Fewer than 2 frames pass unchanged (without progress).
    static Result autoOptimize(const std::vector<ProcessedFrame>& frames, PaletteProgressReporter* reporter);

    // A scene gets a shared palette when its sampled frames hold at most 512 distinct colours;
    // otherwise its frames pass unchanged (the reporter advances over all of them at once).
    static Result optimizeSegment(const std::vector<ProcessedFrame>& frames,
                                  PaletteProgressReporter* reporter);

    // The same palettes for a list read on demand, without holding its frames: the palettes are
    // chosen here from the frames read one at a time (`global` reads the sampled frames; `auto`
    // reads every frame once, in order, to find the scenes, then each scene's sampled frames), and
    // each frame is quantized when it is read from the result. The reporter advances here, over
    // all the frames, as the choice is made. `perFrame` returns the list.
    static FrameList palettedOnDemand(const FrameList& frames, PaletteStrategy strategy,
                                      PaletteProgressReporter* reporter);
};

} // namespace movlark
