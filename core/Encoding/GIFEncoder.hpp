#pragma once

#include "Encoding/OutputFormat.hpp"
#include "Encoding/PaletteStrategy.hpp"
#include "Encoding/RenderPhase.hpp"
#include "Types/Image.hpp"
#include "Types/ProcessedFrame.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace movlark {

// The GIF encoder: a set of stateless operations.
struct GIFEncoder {
    // ---- Frame comparison (GIFEncoderFrameComparison.cpp) ----
    // Shared by every encoder and transform that keeps or drops repeated frames.

    // Whether `b` repeats `a` closely enough to be dropped. Samples 100 to 199 pixels spread evenly
    // in raster order (every pixel of a frame under 100 pixels) and compares the first three stored
    // bytes (B, G, R); a sample differs when one of them differs by more than 10. Not similar once
    // 6 samples differ (for small frames, pixels / 20 + 1), when the sizes differ, or when either
    // image is null or empty.
    static bool compressedFramesAreSimilar(const Image& a, const Image& b);

    // The difference frame of GIF frame diffing: fully transparent except the pixels where one of
    // B, G, R differs from `previous` by more than `tolerance`, which take `current`'s colour with
    // alpha 255 (a partly transparent pixel kept this way becomes opaque). A null image when
    // `previous` is null or the sizes differ; the caller then writes the full frame.
    static Image createDiffFrame(const Image& current, const Image& previous, int tolerance);

    // ---- Palette pass (GIFEncoderPalette.cpp) ----

    // Progress tagged with the phase it belongs to: (phase, done, total).
    using PhaseProgress = std::function<void(RenderPhase phase, int64_t done, int64_t total)>;

    struct PalettePassResult {
        std::vector<ProcessedFrame> frames;
        bool frameDiffing = false; // what the GIF muxer should do
        // The caller's progress tagged as the encode phase; empty without progress.
        std::function<void(int64_t done, int64_t total)> onEncode;
    };

    // Applies a palette strategy before muxing, where it makes sense: GIF output without frame
    // diffing (diff frames need their own tables). Other formats get the frames back with
    // diffing off; GIF with diffing gets them back with diffing on. Palette work reports through
    // `progress` tagged `palette`; `onEncode` is for the encode step that follows.
    static PalettePassResult palettePass(const std::vector<ProcessedFrame>& frames,
                                         PaletteStrategy paletteStrategy, bool frameDiffing,
                                         OutputFormat format, const PhaseProgress& progress);
};

} // namespace movlark
