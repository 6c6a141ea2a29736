/*
 * Checks how recorded segments are joined into one sequence of frames: the common canvas size, the
 * crossfade at each join, and the delay and source time of each output frame. Helpers build
 * segments of a single solid colour, so a pixel tells which segment a frame came from and where
 * its black padding begins. Most cases go through stitch, while createCrossfade and
 * normalizeSegment are also called directly. Two rules run through the tests: a crossfade replaces
 * recorded time instead of adding to it, and a frame that needs no change keeps its storage. A
 * blended frame is recognised by its missing source time.
 */
#include "Effects2Support.hpp"

#include "Processing/SegmentStitcher.hpp"

#include <gtest/gtest.h>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using namespace test;

// The window is given in points, the image size divided by the scale, so its width in pixels
// equals the image's and does not widen the canvas. Tests that need another window width overwrite
// it afterwards. The source base moves only the source times, not the frame times, which lets a
// test tell the second segment's frames from the first's.
RecordedSegment segmentOf(const Image& image, int count, int fps = 30, double scaleFactor = 1,
                          double sourceBase = 0) {
    RecordedSegment segment;
    segment.frames = framesOf(image, count, fps, sourceBase);
    segment.fps = fps;
    segment.windowFrame = {0, 0, image.width() / scaleFactor, image.height() / scaleFactor};
    segment.scaleFactor = scaleFactor;
    return segment;
}

// A segment's recording starts at its join, which the crossfade straddles.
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
        {"crossfades of 9 frames", 3, 0.3, {0, 1.0, 2.0}},
        {"no transition", 2, 0, {0, 1.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<RecordedSegment> segments(row.segments, segmentOf(red, 30));
        // Starts with a stale value, so the one-segment row also shows that the list is replaced
        // and not appended to.
        std::vector<double> starts{-1};
        // Each segment lasts 30 / 30 = 1 s, so the joins stay at 1.0 and 2.0 s with or without a
        // crossfade. If the segments overlapped during the blend, the second would start 0.3 s
        // early.
        SegmentStitcher().stitch(segments, 0, row.transition, 30, &starts);
        ASSERT_EQ(starts.size(), row.starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], row.starts[i], 1e-9) << i;
    }
}

TEST(SegmentStitcher, SegmentsOfDifferentSizesShareOneCanvasAndCrossfade) {
    // 1600 × 1000 and 1200 × 800 at 30 fps, transition 0.3 s: a 9-frame crossfade takes the
    // place of the last 4 frames before the join and the first 5 after it.
    const Image wide = solidImage(1600, 1000, kRed);
    const Image narrow = solidImage(1200, 800, kBlue);
    const auto out =
        SegmentStitcher().stitch({segmentOf(wide, 30), segmentOf(narrow, 30, 30, 1, 100)}, 0, 0.3, 30);
    // 30 - 4 + 9 + 30 - 5 = 60. Indexes 0 to 25 are the first segment, 26 to 34 the blend, and 35
    // onwards the second segment.
    ASSERT_EQ(out.size(), 60u);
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
    // Each edge is checked with the pixels on both sides of it, so a shift of a single pixel
    // fails. The margins are (1600 - 1200) / 2 = 200 and (1000 - 800) / 2 = 100.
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
    EXPECT_NEAR(out[25].delay, 1.0 / 30, 1e-12);
    EXPECT_FALSE(out[26].sourceTimestamp);
    EXPECT_FALSE(out[34].sourceTimestamp);
    ASSERT_TRUE(out[35].sourceTimestamp);
    // The second segment's source times begin at 100 s and its first 5 frames are covered by the
    // blend, so the next is at 100 + 5/30.
    EXPECT_NEAR(*out[35].sourceTimestamp, 100 + 5.0 / 30, 1e-9)
        << "the incoming segment resumes at its 6th frame";
}

TEST(SegmentStitcher, CrossfadeWeightsRunFromZeroToOneAndStayOpaque) {
    const Image red = solidImage(64, 32, kRed);
    const Image blue = solidImage(64, 32, kBlue);
    const auto out = SegmentStitcher().stitch({segmentOf(red, 12), segmentOf(blue, 12)}, 0, 0.3, 30);
    // Of the first 12 frames 4 are covered, so the blend fills indexes 8 to 16, with plain frames
    // at 7 and 17.
    ASSERT_EQ(out.size(), 24u);
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        // The weight of the incoming picture, from 0 at k = 0 to 1 at k = 8, so the first and last
        // blended frames are pure red and pure blue. At k = 2 it is 0.25 and the pixel (0.75, 0,
        // 0.25). Alpha must stay 1: two half-transparent layers drawn over each other would reach
        // only 0.75.
        const double a = k / 8.0;
        const ProcessedFrame& frame = out[8 + k];
        EXPECT_NEAR(frame.delay, 1.0 / 30, 1e-12);
        EXPECT_TRUE(near(pixel(frame.image, 10, 10), {1 - a, 0, a, 1}, 2));
    }
    EXPECT_TRUE(near(pixel(out[7].image, 10, 10), kRed));
    EXPECT_TRUE(near(pixel(out[17].image, 10, 10), kBlue));
}

TEST(SegmentStitcher, CrossfadeOfOneFrameShowsTheOutgoingPicture) {
    const Image red = solidImage(8, 8, kRed), blue = solidImage(8, 8, kBlue);
    // With one frame a weight of k / (count - 1) would divide by zero. The expected result is
    // weight 0, the outgoing picture alone.
    const auto one = SegmentStitcher::createCrossfade({red}, {blue}, 1, 0.1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(near(pixel(one[0].image, 4, 4), kRed));
    EXPECT_TRUE(SegmentStitcher::createCrossfade({}, {blue}, 3, 0.1).empty());
    EXPECT_TRUE(SegmentStitcher::createCrossfade({red}, {blue}, 0, 0.1).empty());
    // More blended frames than either side has: each side holds its last picture.
    const auto held = SegmentStitcher::createCrossfade({red}, {blue}, 5, 0.1);
    // One picture on each side has to serve all five weights, 0, 0.25, 0.5, 0.75 and 1, and the
    // last shows blue alone.
    ASSERT_EQ(held.size(), 5u);
    EXPECT_TRUE(near(pixel(held[4].image, 4, 4), kBlue));
}

TEST(SegmentStitcher, WidthLimitScalesWideSegmentsAndPadsNarrowOnes) {
    const Image wide = solidImage(1600, 900, kRed);
    const Image narrow = solidImage(600, 450, kBlue);
    // The 1600 × 900 segment is halved to 800 × 450. The 600-pixel one already fits, so it keeps
    // its size and gets (800 - 600) / 2 = 100 black columns on each side, which puts the picture
    // in columns 100 to 699.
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
    // Replaces the 400 points set by the helper, which would have matched the 800-pixel frames.
    // Now the window asks for 500 × 2 = 1000 pixels, and the red frames are padded by 100 on each
    // side. The window counts here because the two segments differ in width; segments of one width
    // ignore it.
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
    // In the first row 0.05 s at 10 fps is half a frame, too short to blend. The NaN row matters
    // because each ordered comparison with NaN is false, so a test such as "transition <= 0" would
    // let it through.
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
        // All 4 + 5 frames survive, and the two beside the join still share their source's
        // storage, so neither was blended or redrawn.
        ASSERT_EQ(out.size(), 9u);
        EXPECT_TRUE(out[3].image.sharesStorageWith(red));
        EXPECT_TRUE(out[4].image.sharesStorageWith(blue));
    }
}

TEST(SegmentStitcher, AnEmptySideOfAJoinDropsNothing) {
    const Image red = solidImage(16, 16, kRed), blue = solidImage(16, 16, kBlue);
    RecordedSegment empty = segmentOf(red, 0);
    // A crossfade needs pictures on both sides. If the join were made anyway, the blue segment
    // would lose its first 5 frames with nothing put in their place, leaving 7.
    const auto afterEmpty = SegmentStitcher().stitch({empty, segmentOf(blue, 12)}, 0, 0.3, 30);
    EXPECT_EQ(afterEmpty.size(), 12u) << "the first frames of the next segment are kept";
    const auto beforeEmpty =
        SegmentStitcher().stitch({segmentOf(red, 12), empty, segmentOf(blue, 12)}, 0, 0.3, 30);
    EXPECT_EQ(beforeEmpty.size(), 24u) << "the empty segment makes no join of its own";
    EXPECT_TRUE(SegmentStitcher().stitch({}, 0, 0.3, 30).empty());
}

// The playing time of the result, which must equal the recorded time whatever number of frames
// carries it.
double totalDelay(const std::vector<ProcessedFrame>& frames) {
    double total = 0;
    for (const ProcessedFrame& frame : frames)
        total += frame.delay;
    return total;
}

// A segment of `count` frames 1/fps apart whose last frame is held until `seconds`, as a recording
// that keeps only the frames where the picture changed.
RecordedSegment heldSegment(const Image& image, int count, int fps, double seconds) {
    // The last frame starts at (count - 1) / fps and gets the rest: 2 frames at 30 fps over 0.1 s
    // leave it 0.1 - 1/30 = 0.067 s. The count must be at least 1, since the code takes the last
    // frame, and the seconds no less than that start time, or the duration turns negative.
    RecordedSegment segment = segmentOf(image, count, fps);
    segment.frames.back().duration = seconds - double(count - 1) / fps;
    return segment;
}

// Every recorded second is kept across joins: a crossfade shortens the frames it covers instead
// of dropping a still window's one long frame.
TEST(SegmentStitcher, JoinsKeepEveryRecordedSecond) {
    const Image red = solidImage(486, 300, kRed), blue = solidImage(486, 300, kBlue);
    struct Row {
        const char* name;
        std::vector<RecordedSegment> segments;
        double transition;
        double seconds;
        // In the third row the middle segment lasts 0.1 s, three frame times, but full crossfades
        // would take 5 from it after the first join and 4 before the second. They have to be
        // shortened, so 14 frames are blended and not 18.
        int blended; // frames without a source time
    };
    const Row rows[] = {
        {"two still windows", {heldSegment(red, 1, 30, 2.0), heldSegment(blue, 1, 30, 1.0)}, 0.3, 3.0, 9},
        {"moving, then still", {segmentOf(red, 60), heldSegment(blue, 1, 30, 1.0)}, 0.3, 3.0, 9},
        {"a still frame between moving ones",
         {segmentOf(red, 30), heldSegment(blue, 2, 30, 0.1), segmentOf(red, 30)},
         0.3,
         2.1,
         14},
        {"no transition", {heldSegment(red, 1, 30, 2.0), heldSegment(blue, 3, 30, 1.0)}, 0, 3.0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto out = SegmentStitcher().stitch(row.segments, 800, row.transition, 30);
        EXPECT_NEAR(totalDelay(out), row.seconds, 1e-9);
        EXPECT_EQ(
            std::count_if(out.begin(), out.end(), [](const ProcessedFrame& f) { return !f.sourceTimestamp; }),
            row.blended);
        for (const ProcessedFrame& frame : out) {
            EXPECT_EQ(frame.image.width(), 486) << "segments of one width are not padded to the limit";
            // Covered time is taken off the delays of recorded frames, and a frame shorter than
            // the part covered must not end up below zero.
            EXPECT_GE(frame.delay, 0);
        }
    }
    // The still windows' crossfade is centred on the join: the first picture keeps 2.0 - 4/30 s.
    const auto still =
        SegmentStitcher().stitch({heldSegment(red, 1, 30, 2.0), heldSegment(blue, 1, 30, 1.0)}, 0, 0.3, 30);
    // One shortened red frame, 9 blended ones and one shortened blue frame. Their times add up to
    // the recorded 3 s: 1.867 + 0.3 + 0.833.
    ASSERT_EQ(still.size(), 11u);
    EXPECT_NEAR(still.front().delay, 2.0 - 4.0 / 30, 1e-9);
    EXPECT_TRUE(near(pixel(still.front().image, 10, 10), kRed));
    EXPECT_NEAR(still.back().delay, 1.0 - 5.0 / 30, 1e-9);
    EXPECT_TRUE(near(pixel(still.back().image, 10, 10), kBlue));
}

// A limit only scales down: segments of one width keep it, or all become the limit when wider.
TEST(SegmentStitcher, SegmentsOfOneWidthKeepIt) {
    struct Row {
        const char* name;
        int width, height, limit;
        int expectedWidth, expectedHeight;
    } rows[] = {
        {"narrower than the limit", 486, 300, 800, 486, 300},
        {"no limit", 486, 300, 0, 486, 300},
        {"wider than the limit", 1600, 900, 800, 800, 450},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Image red = solidImage(row.width, row.height, kRed);
        RecordedSegment a = segmentOf(red, 3), b = segmentOf(solidImage(row.width, row.height, kBlue), 3);
        a.windowFrame.width = b.windowFrame.width = 1000; // the window's own width does not widen it
        // A limit of 0 means no limit. The last row scales 1600 × 900 by 800 / 1600 to 800 × 450.
        const auto out = SegmentStitcher().stitch({a, b}, row.limit, 0, 30);
        ASSERT_EQ(out.size(), 6u);
        for (const ProcessedFrame& frame : out) {
            EXPECT_EQ(frame.image.width(), row.expectedWidth);
            EXPECT_EQ(frame.image.height(), row.expectedHeight);
        }
        // A scaled frame needs new pixels, so shared storage can be expected only where the width
        // did not change.
        if (row.width == row.expectedWidth) EXPECT_TRUE(out[0].image.sharesStorageWith(red)) << "not redrawn";
    }
}

TEST(SegmentStitcher, DelaysComeFromFrameDelaysOrTheGaps) {
    const Image red = solidImage(16, 16, kRed);
    RecordedSegment timed = segmentOf(red, 0);
    // The gaps are 0.1, 0.15 and -0.05. The last time lies before the one preceding it, so the
    // third frame gets a negative gap, which must come out as 0.
    for (double t : {0.0, 0.1, 0.25, 0.2})
        timed.frames.emplace_back(red, t);
    const auto natural = SegmentStitcher().stitch({timed}, 0, 0, 20);
    ASSERT_EQ(natural.size(), 4u);
    EXPECT_NEAR(natural[0].delay, 0.1, 1e-12);
    EXPECT_NEAR(natural[1].delay, 0.15, 1e-12);
    EXPECT_EQ(natural[2].delay, 0) << "a backward step counts as no time";
    EXPECT_DOUBLE_EQ(natural[3].delay, 1.0 / 20) << "the last frame lasts 1/fps";

    // Two delays for four frames: the list decides the first two, and the others fall back to the
    // gap, again 0, and to 1/fps.
    timed.frameDelays = std::vector<double>{0.5, 0.6};
    const auto fixed = SegmentStitcher().stitch({timed}, 0, 0, 20);
    EXPECT_DOUBLE_EQ(fixed[0].delay, 0.5);
    EXPECT_DOUBLE_EQ(fixed[1].delay, 0.6);
    EXPECT_NEAR(fixed[2].delay, 0, 1e-12) << "past the list, the gaps again";
    EXPECT_DOUBLE_EQ(fixed[3].delay, 1.0 / 20);
}

TEST(SegmentStitcher, OneSegmentIsOnlyScaledDown) {
    const Image red = solidImage(300, 100, kRed);
    // A single segment has no join, so the 0.3 s transition has no effect and both frames come
    // out.
    const auto kept = SegmentStitcher().stitch({segmentOf(red, 2)}, 800, 0.3, 30);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].image.sharesStorageWith(red)) << "never widened to the limit";
    EXPECT_EQ(kept[0].sourceTimestamp, 0.0);

    // The scaled height is 901 × 800 / 1600 = 450.5, so this case tells truncation from rounding
    // up.
    const auto halved = SegmentStitcher().stitch({segmentOf(solidImage(1600, 901, kRed), 1)}, 800, 0, 30);
    ASSERT_EQ(halved.size(), 1u);
    EXPECT_EQ(halved[0].image.width(), 800);
    EXPECT_EQ(halved[0].image.height(), 450) << "height truncated";

    // Frames of one segment that differ in size still come out on one canvas.
    RecordedSegment mixed = segmentOf(red, 1);
    // The canvas takes the largest width and the largest height, 300 from the first frame and 150
    // from this one, so both frames get padding. This one has (300 - 200) / 2 = 50 black columns
    // on its left.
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
    // Called directly, without the choice of a common canvas. The margin is (160 - 100) / 2 = 30
    // columns on each side, and the height stays at the frame's own 40.
    const auto out = SegmentStitcher::normalizeSegment(segmentOf(solidImage(100, 40, kRed), 1), 160, 30);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].image.width(), 160);
    EXPECT_EQ(out[0].image.height(), 40);
    EXPECT_TRUE(near(pixel(out[0].image, 29, 20), kBlack));
    EXPECT_TRUE(near(pixel(out[0].image, 30, 20), kRed));
}

} // namespace
} // namespace movlark
