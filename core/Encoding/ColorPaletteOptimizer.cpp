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

using Palette = std::vector<RGBColor>;
using PictureAt = std::function<Image(std::size_t index)>;

// Each sampled frame is read at other pixels than the one before it (its pass is its place among
// the sampled frames): in a still scene every frame looks alike, and the same pixels read from
// each would see no more than one frame shows, missing whatever small coloured parts lie between
// them.
std::vector<RGBColor> frameSamples(const Image& image, std::size_t pass) {
    return MedianCutQuantizer::sampleColors(image, kSamplesPerFrame, pass);
}

// The samples the palette of frames [begin, end) is built from, in frame order.
std::vector<RGBColor> paletteSamples(const PictureAt& picture, std::size_t begin, std::size_t end) {
    std::vector<RGBColor> samples;
    std::size_t pass = 0;
    for (std::size_t i : sampledFrameIndexes(end - begin)) {
        auto colors = frameSamples(picture(begin + i), pass++);
        samples.insert(samples.end(), colors.begin(), colors.end());
    }
    return samples;
}

// The samples of a calm scene (its sampled frames hold at most 512 distinct colours), read once;
// none for a busy one, found as soon as the limit is passed.
std::optional<std::vector<RGBColor>> calmSceneSamples(const PictureAt& picture, std::size_t begin,
                                                      std::size_t end) {
    std::vector<RGBColor> samples;
    std::unordered_set<RGBColor> distinct;
    std::size_t pass = 0;
    for (std::size_t i : sampledFrameIndexes(end - begin)) {
        auto colors = frameSamples(picture(begin + i), pass++);
        distinct.insert(colors.begin(), colors.end());
        if (distinct.size() > kSceneColorLimit) return std::nullopt;
        samples.insert(samples.end(), colors.begin(), colors.end());
    }
    return samples;
}

// A list whose frames are quantized to their palette when read; a frame without one (or that
// cannot be quantized) is read as it is.
class PalettedFrames final : public FrameSource {
public:
    PalettedFrames(FrameList base, std::vector<std::shared_ptr<const Palette>> palettes)
        : base_(std::move(base)), palettes_(std::move(palettes)) {}
    std::size_t size() const override { return base_.size(); }
    double delay(std::size_t index) const override { return base_.delay(index); }
    ProcessedFrame frame(std::size_t index) const override {
        ProcessedFrame frame = base_.frame(index);
        if (const auto& palette = palettes_.at(index))
            if (auto quantized = MedianCutQuantizer::quantize(frame.image, *palette))
                return {std::move(*quantized), frame.delay, std::nullopt};
        return frame;
    }
    Image cachedImage(std::size_t) const override { return {}; }
    void prefetch(std::size_t index) const override { base_.prefetch(index); }

private:
    FrameList base_;
    std::vector<std::shared_ptr<const Palette>> palettes_;
};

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

    const std::vector<RGBColor> palette = MedianCutQuantizer::buildPalette(
        paletteSamples([&frames](std::size_t i) { return frames[i].image; }, 0, n), kPaletteSize);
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
    if (!calmSceneSamples([&frames](std::size_t i) { return frames[i].image; }, 0, n)) {
        advance(reporter, static_cast<int64_t>(n));
        return {frames, false};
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

FrameList ColorPaletteOptimizer::palettedOnDemand(const FrameList& frames, PaletteStrategy strategy,
                                                  PaletteProgressReporter* reporter) {
    const std::size_t n = frames.size();
    if (strategy == PaletteStrategy::perFrame || n == 0 || (strategy == PaletteStrategy::auto_ && n < 2))
        return frames;
    const PictureAt picture = [&frames](std::size_t i) { return frames.image(i); };
    std::vector<std::shared_ptr<const Palette>> palettes(n);
    // The frames [begin, end) share the palette built from `samples`, when it has colours.
    auto assign = [&](std::size_t begin, std::size_t end, const std::vector<RGBColor>& samples) {
        auto palette =
            std::make_shared<const Palette>(MedianCutQuantizer::buildPalette(samples, kPaletteSize));
        if (!palette->empty()) std::fill(palettes.begin() + begin, palettes.begin() + end, palette);
    };

    if (strategy == PaletteStrategy::global) {
        assign(0, n, paletteSamples(picture, 0, n));
        advance(reporter, static_cast<int64_t>(n));
    } else {
        // Scenes as SceneChangeDetector::detectSegments finds them, two pictures held at a time.
        std::vector<std::size_t> starts{0};
        Image previous = picture(0);
        advance(reporter, 1);
        for (std::size_t i = 1; i < n; ++i) {
            Image current = picture(i);
            if (SceneChangeDetector::isSceneChange(previous, current)) starts.push_back(i);
            previous = std::move(current);
            advance(reporter, 1);
        }
        previous = Image();
        starts.push_back(n);
        for (std::size_t s = 0; s + 1 < starts.size(); ++s)
            if (auto samples = calmSceneSamples(picture, starts[s], starts[s + 1]))
                assign(starts[s], starts[s + 1], *samples);
    }
    return FrameList(std::make_shared<PalettedFrames>(frames, std::move(palettes)));
}

} // namespace movlark
