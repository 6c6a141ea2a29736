#include "Effects2Support.hpp"

#include "Processing/SegmentStitcher.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace test;

RecordedSegment segmentOf(const Image& image, int count, int fps = 30, double scaleFactor = 1,
                          double sourceBase = 0) {
    RecordedSegment segment;
    segment.frames = framesOf(image, count, fps, sourceBase);
    segment.fps = fps;
    segment.windowFrame = {0, 0, image.width() / scaleFactor, image.height() / scaleFactor};
    segment.scaleFactor = scaleFactor;
    return segment;
}

// A segment starts showing where the crossfade that brings it in begins.
TEST(SegmentStitcher, ReportsWhereEachSegmentStarts) {
    const Image red = solidImage(40, 20, kRed);
    struct Row {
        const char* name;
        int segments;
        double transition;
        std::vector<double> starts;
    };
    const Row rows[] = {
        {"one segment", 1, 0.3, {0}},
        {"crossfades of 9 frames", 3, 0.3, {0, 21 / 30.0, 42 / 30.0}},
        {"no transition", 2, 0, {0, 1.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<RecordedSegment> segments(row.segments, segmentOf(red, 30));
        std::vector<double> starts{-1};
        SegmentStitcher().stitch(segments, 0, row.transition, 30, &starts);
        ASSERT_EQ(starts.size(), row.starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], row.starts[i], 1e-9) << i;
    }
}

TEST(SegmentStitcher, SegmentsOfDifferentSizesShareOneCanvasAndCrossfade) {
    // 1600 × 1000 and 1200 × 800 at 30 fps, transition 0.3 s: a 9-frame crossfade replaces 9 + 9.
    const Image wide = solidImage(1600, 1000, kRed);
    const Image narrow = solidImage(1200, 800, kBlue);
    const auto out =
        SegmentStitcher().stitch({segmentOf(wide, 30), segmentOf(narrow, 30, 30, 1, 100)}, 0, 0.3, 30);
    ASSERT_EQ(out.size(), 51u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].image.width(), 1600);
        EXPECT_EQ(out[i].image.height(), 1000);
    }
    EXPECT_TRUE(out.front().image.sharesStorageWith(wide))
        << "a frame that already fills the canvas is not redrawn";

    // The narrower segment is centred on black: 200 pixels each side, 100 above and below.
    const Image& last = out.back().image;
    EXPECT_TRUE(near(pixel(last, 800, 500), kBlue));
    for (auto [x, y, color] : {std::tuple{199, 500, kBlack},
                               {200, 500, kBlue},
                               {1399, 500, kBlue},
                               {1400, 500, kBlack},
                               {800, 99, kBlack},
                               {800, 100, kBlue},
                               {800, 899, kBlue},
                               {800, 900, kBlack}}) {
        SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
        EXPECT_TRUE(near(pixel(last, x, y), color));
    }

    // Delays: natural gaps for recorded frames, 1/fps for blended ones; blended frames show no
    // source frame, the rest keep their own source times.
    EXPECT_DOUBLE_EQ(out[20].delay, 1.0 / 30);
    EXPECT_FALSE(out[21].sourceTimestamp);
    EXPECT_FALSE(out[29].sourceTimestamp);
    ASSERT_TRUE(out[30].sourceTimestamp);
    EXPECT_NEAR(*out[30].sourceTimestamp, 100 + 9.0 / 30, 1e-9)
        << "the incoming segment resumes at its 10th frame";
}

TEST(SegmentStitcher, CrossfadeWeightsRunFromZeroToOneAndStayOpaque) {
    const Image red = solidImage(64, 32, kRed);
    const Image blue = solidImage(64, 32, kBlue);
    const auto out = SegmentStitcher().stitch({segmentOf(red, 12), segmentOf(blue, 12)}, 0, 0.3, 30);
    ASSERT_EQ(out.size(), 15u);
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        const double a = k / 8.0;
        const ProcessedFrame& frame = out[3 + k];
        EXPECT_DOUBLE_EQ(frame.delay, 1.0 / 30);
        EXPECT_TRUE(near(pixel(frame.image, 10, 10), {1 - a, 0, a, 1}, 2));
    }
    EXPECT_TRUE(near(pixel(out[2].image, 10, 10), kRed));
    EXPECT_TRUE(near(pixel(out[12].image, 10, 10), kBlue));
}

TEST(SegmentStitcher, CrossfadeOfOneFrameShowsTheOutgoingPicture) {
    const Image red = solidImage(8, 8, kRed), blue = solidImage(8, 8, kBlue);
    const auto one = SegmentStitcher::createCrossfade({red}, {blue}, 1, 0.1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(near(pixel(one[0].image, 4, 4), kRed));
    EXPECT_TRUE(SegmentStitcher::createCrossfade({}, {blue}, 3, 0.1).empty());
    EXPECT_TRUE(SegmentStitcher::createCrossfade({red}, {blue}, 0, 0.1).empty());
    // More blended frames than either side has: each side holds its last picture.
    const auto held = SegmentStitcher::createCrossfade({red}, {blue}, 5, 0.1);
    ASSERT_EQ(held.size(), 5u);
    EXPECT_TRUE(near(pixel(held[4].image, 4, 4), kBlue));
}

TEST(SegmentStitcher, WidthLimitScalesWideSegmentsAndPadsNarrowOnes) {
    const Image wide = solidImage(1600, 900, kRed);
    const Image narrow = solidImage(600, 450, kBlue);
    const auto out = SegmentStitcher().stitch({segmentOf(wide, 3), segmentOf(narrow, 3)}, 800, 0, 30);
    ASSERT_EQ(out.size(), 6u);
    for (const ProcessedFrame& frame : out) {
        EXPECT_EQ(frame.image.width(), 800);
        EXPECT_EQ(frame.image.height(), 450);
    }
    EXPECT_TRUE(near(pixel(out[5].image, 99, 200), kBlack));
    EXPECT_TRUE(near(pixel(out[5].image, 100, 200), kBlue));
    EXPECT_TRUE(near(pixel(out[5].image, 699, 200), kBlue));
    EXPECT_TRUE(near(pixel(out[5].image, 700, 200), kBlack));
}

TEST(SegmentStitcher, TargetWidthFromTheWidestWindowInPixels) {
    // Windows 500 and 400 points at scale 2: 1000 pixels, though the frames are narrower.
    RecordedSegment a = segmentOf(solidImage(800, 100, kRed), 2, 30, 2);
    a.windowFrame = {0, 0, 500, 50};
    RecordedSegment b = segmentOf(solidImage(600, 100, kBlue), 2, 30, 2);
    b.windowFrame = {0, 0, 400, 50};
    const auto out = SegmentStitcher().stitch({a, b}, 0, 0, 30);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].image.width(), 1000);
    EXPECT_TRUE(near(pixel(out[0].image, 99, 50), kBlack));
    EXPECT_TRUE(near(pixel(out[0].image, 100, 50), kRed));
}

TEST(SegmentStitcher, JoinsWithoutBlendedFrames) {
    const Image red = solidImage(16, 16, kRed), blue = solidImage(16, 16, kBlue);
    struct Row {
        const char* name;
        int fps;
        double transition;
    } rows[] = {
        {"fewer than one blended frame", 10, 0.05},
        {"no transition", 30, 0},
        {"negative transition", 30, -1},
        {"transition not a number", 30, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = SegmentStitcher().stitch({segmentOf(red, 4, row.fps), segmentOf(blue, 5, row.fps)},
                                                  0, row.transition, row.fps);
        ASSERT_EQ(out.size(), 9u);
        EXPECT_TRUE(out[3].image.sharesStorageWith(red));
        EXPECT_TRUE(out[4].image.sharesStorageWith(blue));
    }
}

TEST(SegmentStitcher, AnEmptySideOfAJoinDropsNothing) {
    const Image red = solidImage(16, 16, kRed), blue = solidImage(16, 16, kBlue);
    RecordedSegment empty = segmentOf(red, 0);
    const auto afterEmpty = SegmentStitcher().stitch({empty, segmentOf(blue, 12)}, 0, 0.3, 30);
    EXPECT_EQ(afterEmpty.size(), 12u) << "the first frames of the next segment are kept";
    const auto beforeEmpty =
        SegmentStitcher().stitch({segmentOf(red, 12), empty, segmentOf(blue, 12)}, 0, 0.3, 30);
    EXPECT_EQ(beforeEmpty.size(), 15u) << "the empty segment makes no join of its own";
    EXPECT_TRUE(SegmentStitcher().stitch({}, 0, 0.3, 30).empty());
}

TEST(SegmentStitcher, DelaysComeFromFrameDelaysOrTheGaps) {
    const Image red = solidImage(16, 16, kRed);
    RecordedSegment timed = segmentOf(red, 0);
    for (double t : {0.0, 0.1, 0.25, 0.2})
        timed.frames.emplace_back(red, t);
    const auto natural = SegmentStitcher().stitch({timed}, 0, 0, 20);
    ASSERT_EQ(natural.size(), 4u);
    EXPECT_NEAR(natural[0].delay, 0.1, 1e-12);
    EXPECT_NEAR(natural[1].delay, 0.15, 1e-12);
    EXPECT_EQ(natural[2].delay, 0) << "a backward step counts as no time";
    EXPECT_DOUBLE_EQ(natural[3].delay, 1.0 / 20) << "the last frame lasts 1/fps";

    timed.frameDelays = std::vector<double>{0.5, 0.6};
    const auto fixed = SegmentStitcher().stitch({timed}, 0, 0, 20);
    EXPECT_DOUBLE_EQ(fixed[0].delay, 0.5);
    EXPECT_DOUBLE_EQ(fixed[1].delay, 0.6);
    EXPECT_NEAR(fixed[2].delay, 0, 1e-12) << "past the list, the gaps again";
    EXPECT_DOUBLE_EQ(fixed[3].delay, 1.0 / 20);
}

TEST(SegmentStitcher, OneSegmentIsOnlyScaledDown) {
    const Image red = solidImage(300, 100, kRed);
    const auto kept = SegmentStitcher().stitch({segmentOf(red, 2)}, 800, 0.3, 30);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].image.sharesStorageWith(red)) << "never widened to the limit";
    EXPECT_EQ(kept[0].sourceTimestamp, 0.0);

    const auto halved = SegmentStitcher().stitch({segmentOf(solidImage(1600, 901, kRed), 1)}, 800, 0, 30);
    ASSERT_EQ(halved.size(), 1u);
    EXPECT_EQ(halved[0].image.width(), 800);
    EXPECT_EQ(halved[0].image.height(), 450) << "height truncated";

    // Frames of one segment that differ in size still come out on one canvas.
    RecordedSegment mixed = segmentOf(red, 1);
    mixed.frames.emplace_back(solidImage(200, 150, kBlue), 1.0 / 30);
    const auto out = SegmentStitcher().stitch({mixed}, 0, 0, 30);
    ASSERT_EQ(out.size(), 2u);
    for (const ProcessedFrame& frame : out) {
        EXPECT_EQ(frame.image.width(), 300);
        EXPECT_EQ(frame.image.height(), 150);
    }
    EXPECT_TRUE(near(pixel(out[1].image, 49, 75), kBlack));
    EXPECT_TRUE(near(pixel(out[1].image, 50, 75), kBlue));
}

TEST(SegmentStitcher, NormalizeSegmentPadsToTheTargetWidthOnly) {
    const auto out = SegmentStitcher::normalizeSegment(segmentOf(solidImage(100, 40, kRed), 1), 160, 30);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].image.width(), 160);
    EXPECT_EQ(out[0].image.height(), 40);
    EXPECT_TRUE(near(pixel(out[0].image, 29, 20), kBlack));
    EXPECT_TRUE(near(pixel(out[0].image, 30, 20), kRed));
}

} // namespace
} // namespace movlark
