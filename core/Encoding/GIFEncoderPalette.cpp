#include "Encoding/ColorPaletteOptimizer.hpp"
#include "Encoding/GIFEncoder.hpp"

namespace movlark {

GIFEncoder::PalettePassResult GIFEncoder::palettePass(const FrameList& frames,
                                                      PaletteStrategy paletteStrategy, bool frameDiffing,
                                                      OutputFormat format, const PhaseProgress& progress) {
    auto tagged = [&progress](RenderPhase phase) -> ColorPaletteOptimizer::Progress {
        if (!progress) return {};
        return [progress, phase](int64_t done, int64_t total) { progress(phase, done, total); };
    };
    ColorPaletteOptimizer::Progress onEncode = tagged(RenderPhase::encode);

    if (format != OutputFormat::gif) return {frames, false, onEncode};
    // Frame diffing and a shared palette never combine: diff frames need their own tables.
    if (frameDiffing) return {frames, true, onEncode};

    // The palettes are chosen now; each frame is quantized as the muxer reads it, so a long list
    // is never held whole.
    std::unique_ptr<PaletteProgressReporter> reporter;
    if (progress && !frames.empty() && paletteStrategy != PaletteStrategy::perFrame)
        reporter = std::make_unique<PaletteProgressReporter>(static_cast<int64_t>(frames.size()),
                                                             tagged(RenderPhase::palette));
    return {ColorPaletteOptimizer::palettedOnDemand(frames, paletteStrategy, reporter.get()), false,
            onEncode};
}

} // namespace movlark
