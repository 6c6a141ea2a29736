#include "Encoding/ColorPaletteOptimizer.hpp"
#include "Encoding/GIFEncoder.hpp"

namespace movlark {

GIFEncoder::PalettePassResult GIFEncoder::palettePass(const std::vector<ProcessedFrame>& frames,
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

    switch (paletteStrategy) {
    case PaletteStrategy::auto_: {
        auto reporter = ColorPaletteOptimizer::makeReporter(frames, tagged(RenderPhase::palette));
        return {ColorPaletteOptimizer::autoOptimize(frames, reporter.get()).frames, false, onEncode};
    }
    case PaletteStrategy::global: {
        auto reporter = ColorPaletteOptimizer::makeReporter(frames, tagged(RenderPhase::palette));
        return {ColorPaletteOptimizer::applyGlobalPalette(frames, reporter.get()).frames, false, onEncode};
    }
    case PaletteStrategy::perFrame:
        break;
    }
    return {frames, false, onEncode};
}

} // namespace movlark
