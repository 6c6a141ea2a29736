// A recording rendered from its compressed pictures, one frame drawn at a time, gives the same
// files as the same recording held decoded and run through each transform as a whole list.
#include "Encoding/ColorPaletteOptimizer.hpp"
#include "Encoding/SequenceEncoder.hpp"
#include "Encoding/StoredFrames.hpp"
#include "Processing/ClickIndicator.hpp"
#include "Processing/CursorSmoother.hpp"
#include "Processing/ElementHighlight.hpp"
#include "Processing/FrameDeduplicator.hpp"
#include "Processing/FrameProcessor.hpp"
#include "Processing/InactivityCushion.hpp"
#include "Processing/KeystrokeBadge.hpp"
#include "Processing/ResolutionScaler.hpp"
#include "Processing/SpotlightEffect.hpp"
#include "Processing/ZoomTransform.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace movlark {
namespace MOVLARK_UNITY_ID {

constexpr int kWidth = 120, kHeight = 80, kFps = 10;

// A picture with a bar at `position` over a gradient, so that frames differ where the bar moves.
Image picture(int position) {
    return test::barOverGradient(kWidth, kHeight, position, 12);
}

// Moving stretches, a still stretch long enough to count as idle, repeats for the deduplicator,
// and a last frame that holds until the stop.
std::vector<TimestampedFrame> recording() {
    std::vector<TimestampedFrame> frames;
    double t = 0;
    for (int i = 0; i < 12; ++i, t += 0.1)
        frames.emplace_back(picture(i * 8), t, 100 + t);
    for (int i = 0; i < 4; ++i, t += 0.9)
        frames.emplace_back(picture(96), t, 100 + t);
    for (int i = 0; i < 8; ++i, t += 0.13)
        frames.emplace_back(picture(96 - i * 10), t, 100 + t);
    frames.back().duration = 0.4;
    return frames;
}

std::vector<InputEvent> events() {
    return {{InputEvent::MouseMove{10, 10}, 0.0},
            {InputEvent::MouseMove{60, 40}, 0.5},
            {InputEvent::MouseDown{60, 40, MouseButton::left}, 0.55},
            {InputEvent::KeyDown{0, 0}, 0.7},
            {InputEvent::MouseMove{100, 70}, 1.2},
            {InputEvent::KeyDown{1, 0}, 5.0}};
}

std::vector<std::shared_ptr<const FrameTransform>> transforms() {
    const Rect window{0, 0, kWidth, kHeight};
    DemoVisualEvent zoom{DemoVisualEvent::Zoom{2.0, ZoomMode::digital}, Rect{30, 20, 40, 30}, 0.3, 0.6};
    DemoVisualEvent highlight{DemoVisualEvent::Highlight{HighlightStyle::box}, Rect{20, 20, 40, 30}, 0.2,
                              0.8};
    return {std::make_shared<SpotlightEffect>(
                std::vector<EffectAnnotation>{
                    {EffectAnnotation::SpotlightShift{{10, 10, 50, 40}, {60, 30, 50, 40}}, 0.4, 0.7}},
                0.5),
            std::make_shared<ElementHighlight>(std::vector<DemoVisualEvent>{highlight}, window, 1.0),
            std::make_shared<ZoomTransform>(std::vector<DemoVisualEvent>{zoom}, window, 1.0),
            std::make_shared<CursorSmoother>(window, 1.0),
            std::make_shared<ClickIndicator>(window, 1.0),
            std::make_shared<KeystrokeBadge>(),
            std::make_shared<InactivityCushion>(IdleStrategy::fade, 1.5),
            std::make_shared<FrameDeduplicator>(),
            std::make_shared<ResolutionScaler>(100)};
}

// The transforms one after another over whole lists held in memory, each output put on the
// playback clock for the next (the processor's documented chaining).
std::vector<ProcessedFrame> heldRender(std::vector<TimestampedFrame> frames) {
    std::vector<ProcessedFrame> out;
    const auto list = transforms();
    for (std::size_t k = 0; k < list.size(); ++k) {
        out = list[k]->process(frames, events(), kFps);
        if (out.size() == frames.size())
            for (std::size_t i = 0; i < out.size(); ++i)
                if (!out[i].sourceTimestamp) out[i].sourceTimestamp = frames[i].sourceTimestamp;
        std::vector<TimestampedFrame> next;
        double elapsed = 0;
        for (const ProcessedFrame& frame : out) {
            next.emplace_back(frame.image, elapsed, frame.sourceTimestamp.value_or(elapsed), frame.delay);
            elapsed += frame.delay;
        }
        frames = std::move(next);
    }
    return out;
}

TEST(StreamedRender, GivesTheFilesOfTheRecordingHeldDecoded) {
    const std::vector<TimestampedFrame> frames = recording();
    const std::vector<ProcessedFrame> held = heldRender(frames);
    const FrameList streamed =
        FrameProcessor{transforms()}.render(StoredFrames::keep(frames), events(), kFps);

    ASSERT_EQ(streamed.size(), held.size());
    ASSERT_GT(held.size(), frames.size()) << "the effects should cut frames into pieces";
    for (std::size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(streamed.delay(i), held[i].delay);
        EXPECT_EQ(streamed.sourceTimestamp(i), held[i].sourceTimestamp);
    }

    struct Row {
        const char* name;
        OutputFormat format;
        PaletteStrategy palette;
        bool frameDiffing;
    };
    const Row rows[] = {
        {"gif auto", OutputFormat::gif, PaletteStrategy::auto_, false},
        {"gif global", OutputFormat::gif, PaletteStrategy::global, false},
        {"gif per frame", OutputFormat::gif, PaletteStrategy::perFrame, false},
        {"gif diffed", OutputFormat::gif, PaletteStrategy::auto_, true},
        {"webp", OutputFormat::webp, PaletteStrategy::auto_, false},
        {"apng", OutputFormat::apng, PaletteStrategy::auto_, false},
        {"mp4", OutputFormat::mp4, PaletteStrategy::auto_, false},
    };
    const std::filesystem::path folder = test::makeTempDir();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The palettes of the held frames as the whole-list optimizer makes them (quantized
        // frames need no palette pass of their own).
        std::vector<ProcessedFrame> reference = held;
        PaletteStrategy referencePalette = row.palette;
        if (row.format == OutputFormat::gif && !row.frameDiffing &&
            row.palette != PaletteStrategy::perFrame) {
            reference = ColorPaletteOptimizer::optimize(held, row.palette, {}).frames;
            referencePalette = PaletteStrategy::perFrame;
        }
        const std::filesystem::path heldPath = folder / (std::string("held-") + row.name);
        const std::filesystem::path streamedPath = folder / (std::string("streamed-") + row.name);
        SequenceEncoder::encode(reference, row.format, heldPath, 0, referencePalette, row.frameDiffing, kFps);
        SequenceEncoder::encode(streamed, row.format, streamedPath, 0, row.palette, row.frameDiffing, kFps);
        const std::vector<uint8_t> expected = test::readFileBytes(heldPath);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(test::readFileBytes(streamedPath) == expected);
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
