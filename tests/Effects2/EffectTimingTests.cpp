// The timing of the demo effects over change-driven capture: a frame stays on screen until the next
// one arrives and the last until the recording stopped, and a timed effect shows for its own
// duration even over a picture that stood still.
#include "Effects2Support.hpp"

#include "Processing/ElementHighlight.hpp"
#include "Processing/FauxBrowserChrome.hpp"
#include "Processing/FrameProcessor.hpp"
#include "Processing/ResolutionScaler.hpp"
#include "Processing/SpotlightEffect.hpp"
#include "Processing/ZoomTransform.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace test;

constexpr int kFPS = 20;
// The effects below all run over [kEffectStart, kEffectEnd) on the recording clock.
constexpr double kEffectStart = 0.5;
constexpr double kEffectEnd = 2.5;

// What a change-driven capture delivers: a picture at 0.0, a change at 0.2 that then stands for
// 2.8 s, a last change at 3.0 held 2.0 s until the stop. Five seconds of recording, three frames.
std::vector<TimestampedFrame> changeDrivenFrames() {
    std::vector<TimestampedFrame> frames;
    frames.emplace_back(solidImage(160, 120, kWhite), 0.0);
    frames.emplace_back(solidImage(160, 120, kGreen), 0.2);
    frames.emplace_back(solidImage(160, 120, kBlue), 3.0, std::nullopt, 2.0);
    return frames;
}

double totalDelay(const std::vector<ProcessedFrame>& frames) {
    return std::accumulate(frames.begin(), frames.end(), 0.0,
                           [](double sum, const ProcessedFrame& f) { return sum + f.delay; });
}

DemoVisualEvent visualEvent(DemoVisualEvent::Kind kind) {
    return {kind, Rect{20, 20, 40, 30}, kEffectStart, kEffectEnd - kEffectStart};
}

TEST(EffectTiming, EffectsShowForTheirDurationAndKeepTheRecordingsLength) {
    struct Row {
        const char* name;
        std::shared_ptr<const FrameTransform> transform;
        bool animated; // the effect moves: the standing frame is shown again every 1/fps
        // Of the effect's time, how much may pass undrawn: a zoom eases in from and out to
        // scale 1, and within 0.001 of it nothing is drawn (about 0.06 s at each end here).
        double undrawn = 1e-9;
    };
    const Rect window{0, 0, 160, 120};
    DemoVisualEvent zoomIn = visualEvent(DemoVisualEvent::Zoom{2.0, ZoomMode::digital});
    zoomIn.duration = (kEffectEnd - kEffectStart) / 2;
    DemoVisualEvent zoomOut = visualEvent(DemoVisualEvent::Zoom{1.0, ZoomMode::digital});
    zoomOut.startTime = kEffectStart + zoomIn.duration;
    zoomOut.duration = zoomIn.duration;
    const std::vector<Row> rows = {
        {"spotlight", std::make_shared<SpotlightEffect>(
                          std::vector<EffectAnnotation>{{EffectAnnotation::Spotlight{{10, 10, 50, 40}},
                                                         kEffectStart, kEffectEnd - kEffectStart}},
                          0.5),
         false},
        {"spotlight shift",
         std::make_shared<SpotlightEffect>(
             std::vector<EffectAnnotation>{{EffectAnnotation::SpotlightShift{{10, 10, 50, 40}, {90, 60, 50, 40}},
                                            kEffectStart, kEffectEnd - kEffectStart}},
             0.5),
         true},
        {"highlight", std::make_shared<ElementHighlight>(
                          std::vector<DemoVisualEvent>{visualEvent(DemoVisualEvent::Highlight{HighlightStyle::box})},
                          window, 1.0),
         true},
        {"zoom in and back out", std::make_shared<ZoomTransform>(std::vector<DemoVisualEvent>{zoomIn, zoomOut},
                                                                 window, 1.0),
         true, 0.15},
    };
    const std::vector<TimestampedFrame> frames = changeDrivenFrames();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<ProcessedFrame> out = row.transform->process(frames, {}, kFPS);
        EXPECT_NEAR(totalDelay(out), 5.0, 1e-9) << "the recording keeps its length";

        double at = 0, drawnTime = 0;
        int drawnFrames = 0;
        for (const ProcessedFrame& f : out) {
            SCOPED_TRACE("output frame at " + std::to_string(at));
            const TimestampedFrame& source = at < 0.2 - 1e-9 ? frames[0] : at < 3.0 - 1e-9 ? frames[1] : frames[2];
            ASSERT_TRUE(f.sourceTimestamp);
            EXPECT_NEAR(*f.sourceTimestamp, at, 1e-9) << "the capture time of the moment shown";
            const bool inEffect = at >= kEffectStart - 1e-9 && at < kEffectEnd - 1e-9;
            if (!f.image.sharesStorageWith(source.image)) {
                EXPECT_TRUE(inEffect) << "drawn outside the effect's time";
                drawnTime += f.delay;
                ++drawnFrames;
            }
            at += f.delay;
        }
        EXPECT_LE(drawnTime, kEffectEnd - kEffectStart + 1e-9);
        EXPECT_GE(drawnTime, kEffectEnd - kEffectStart - row.undrawn) << "the effect lasts its duration";
        if (row.animated)
            EXPECT_GE(drawnFrames, 0.3 * (kEffectEnd - kEffectStart) * kFPS) << "the movement is seen";
        else
            EXPECT_EQ(drawnFrames, 1) << "a still effect over a still frame needs one frame";
    }
}

TEST(EffectTiming, TypedAddressGrowsOverAStandingFrame) {
    const FauxBrowserChrome chrome(FauxChromeStyle::faux, "", 1, std::string("example.com"), kEffectStart,
                                   kEffectEnd - kEffectStart);
    const std::vector<ProcessedFrame> out = chrome.process(changeDrivenFrames(), {}, kFPS);
    EXPECT_NEAR(totalDelay(out), 5.0, 1e-9);
    // At least one output frame per frame time while typing: the address is seen growing.
    EXPECT_GE(out.size(), static_cast<std::size_t>((kEffectEnd - kEffectStart) * kFPS));
}

TEST(EffectTiming, NaturalDelaysWithAndWithoutTransforms) {
    const std::vector<TimestampedFrame> frames = changeDrivenFrames();
    struct Row {
        const char* name;
        FrameProcessor processor;
    } rows[] = {
        {"no transforms", FrameProcessor{}},
        {"one scaler", FrameProcessor{{std::make_shared<ResolutionScaler>(80)}}},
        {"two steps: the last frame's hold survives the rebuilt clock",
         FrameProcessor{{std::make_shared<ResolutionScaler>(100), std::make_shared<ResolutionScaler>(80)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<ProcessedFrame> out = row.processor.process(frames, {}, kFPS);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_NEAR(out[0].delay, 0.2, 1e-12);
        EXPECT_NEAR(out[1].delay, 2.8, 1e-12);
        EXPECT_NEAR(out[2].delay, 2.0, 1e-12) << "held until the stop";
    }
}

} // namespace
} // namespace movlark
