#include "Encoding/ColorPaletteOptimizer.hpp"

#include "Concurrency/FixedWorkerPool.hpp"
#include "Encoding/MedianCutQuantizer.hpp"
#include "Encoding/SceneChangeDetector.hpp"

#include <algorithm>
#include <unordered_set>

namespace movlark {

namespace {

constexpr std::size_t kSampledFramesTarget = 20;
constexpr int kSamplesPerFrame = 500;
constexpr int kPaletteSize = 256;
constexpr std::size_t kSceneColorLimit = 512;

// Indexes 0, step, 2·step, … with step = n / min(n, 20): every frame below 40, else 20 to 39.
std::vector<std::size_t> sampledFrameIndexes(std::size_t n) {
    std::vector<std::size_t> indexes;
    const std::size_t step = n / std::min(n, kSampledFramesTarget);
    for (std::size_t i = 0; i < n; i += step)
        indexes.push_back(i);
    return indexes;
}

void advance(PaletteProgressReporter* reporter, int64_t count) {
    if (reporter) reporter->advance(count);
}

} // namespace

ColorPaletteOptimizer::Result ColorPaletteOptimizer::optimize(const std::vector<ProcessedFrame>& frames,
                                                              PaletteStrategy strategy,
                                                              const Progress& progress) {
    switch (strategy) {
    case PaletteStrategy::auto_:
        return autoOptimize(frames, makeReporter(frames, progress).get());
    case PaletteStrategy::global:
        return applyGlobalPalette(frames, makeReporter(frames, progress).get());
    case PaletteStrategy::perFrame:
        break;
    }
    return {frames, false};
}

std::unique_ptr<PaletteProgressReporter>
ColorPaletteOptimizer::makeReporter(const std::vector<ProcessedFrame>& frames, const Progress& progress) {
    if (!progress || frames.empty()) return nullptr;
    return std::make_unique<PaletteProgressReporter>(static_cast<int64_t>(frames.size()), progress);
}

ColorPaletteOptimizer::Result
ColorPaletteOptimizer::applyGlobalPalette(const std::vector<ProcessedFrame>& frames,
                                          PaletteProgressReporter* reporter) {
    const std::size_t n = frames.size();
    if (n == 0) return {frames, false};

    std::vector<RGBColor> samples;
    for (std::size_t i : sampledFrameIndexes(n)) {
        auto colors = MedianCutQuantizer::sampleColors(frames[i].image, kSamplesPerFrame);
        samples.insert(samples.end(), colors.begin(), colors.end());
    }
    const std::vector<RGBColor> palette = MedianCutQuantizer::buildPalette(samples, kPaletteSize);
    if (palette.empty()) {
        advance(reporter, static_cast<int64_t>(n));
        return {frames, false};
    }

    // Each work item reads its own frame and writes only its own slots; the palette is shared
    // read-only, so the items need no lock between them.
    std::vector<ProcessedFrame> result(n);
    std::vector<char> failed(n, 0);
    FixedWorkerPool::shared().concurrentPerform(n, [&](std::size_t i) {
        if (auto quantized = MedianCutQuantizer::quantize(frames[i].image, palette)) {
            result[i] = ProcessedFrame{std::move(*quantized), frames[i].delay, std::nullopt};
        } else {
            result[i] = frames[i];
            failed[i] = 1;
        }
        advance(reporter, 1);
    });
    const bool allQuantized = std::none_of(failed.begin(), failed.end(), [](char f) { return f != 0; });
    return {std::move(result), allQuantized};
}

ColorPaletteOptimizer::Result
ColorPaletteOptimizer::optimizeSegment(const std::vector<ProcessedFrame>& frames,
                                       PaletteProgressReporter* reporter) {
    const std::size_t n = frames.size();
    if (n == 0) return {frames, false};
    std::unordered_set<RGBColor> distinct;
    for (std::size_t i : sampledFrameIndexes(n)) {
        for (const RGBColor& c : MedianCutQuantizer::sampleColors(frames[i].image, kSamplesPerFrame))
            distinct.insert(c);
        if (distinct.size() > kSceneColorLimit) {
            advance(reporter, static_cast<int64_t>(n));
            return {frames, false};
        }
    }
    return applyGlobalPalette(frames, reporter);
}

ColorPaletteOptimizer::Result ColorPaletteOptimizer::autoOptimize(const std::vector<ProcessedFrame>& frames,
                                                                  PaletteProgressReporter* reporter) {
    if (frames.size() < 2) return {frames, false};
    const auto scenes = SceneChangeDetector::detectSegments(frames);
    if (scenes.size() == 1) return optimizeSegment(frames, reporter);

    Result result;
    result.frames.reserve(frames.size());
    for (const auto& scene : scenes) {
        std::vector<ProcessedFrame> slice(frames.begin() + static_cast<std::ptrdiff_t>(scene.begin),
                                          frames.begin() + static_cast<std::ptrdiff_t>(scene.end));
        Result part = optimizeSegment(slice, reporter);
        std::move(part.frames.begin(), part.frames.end(), std::back_inserter(result.frames));
    }
    result.usedGlobal = false;
    return result;
}

} // namespace movlark
