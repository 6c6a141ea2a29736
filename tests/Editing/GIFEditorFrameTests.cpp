/*
 * Runs the in-memory edits of GIFEditor (trim, delete, append and crop) on small synthetic frames
 * and compares the optional frame list that comes back. An empty optional stands both for an edit
 * that would change nothing and for arguments that are refused, so the tables hold an optional
 * expectation and compare presence before content. The frames of tenFrames carry their own index
 * as source timestamp, and survivors reads those back to show which inputs are left. Append is
 * checked by sampling pixels around the black bars, and crop mostly by pictures whose pixels
 * record their own coordinates.
 */
#include "Editing/GIFEditor.hpp"

#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using Frames = std::vector<ProcessedFrame>;
using Range = GIFEditor::ClosedRange;
using BGRA = std::array<uint8_t, 4>;
using test::makeImage;
using test::solidBGRA;

// Ten frames; frame i has delay (i + 1) / 100 and source timestamp i.
Frames tenFrames() {
    // The timestamp is the index as a double, which is exact for such small integers, so survivors
    // can cast it back to int without rounding. The index is also the blue byte of the picture.
    Frames frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back(
            ProcessedFrame{solidBGRA(4, 3, {uint8_t(i), 0, 0, 255}), (i + 1) / 100.0, double(i)});
    return frames;
}

// The source timestamps of the frames kept: which input frames survived, in order.
std::vector<int> survivors(const std::optional<FrameList>& frames) {
    // An absent list gives an empty vector, the same as a list without frames, so callers that
    // expect absence must check has_value themselves. The frames passed in must have a source
    // timestamp, because it is dereferenced without a check.
    std::vector<int> indexes;
    if (frames)
        for (const auto& frame : frames.value())
            indexes.push_back(static_cast<int>(*frame.sourceTimestamp));
    return indexes;
}

// Both ends of a range are inclusive and are clamped to the list: -3...4 becomes 0...4 and keeps
// five frames. The result is absent when the clamped range is the whole list (-1...20 becomes
// 0...9), when it misses the list (12...15), and when it is reversed.
TEST(GIFEditorFrames, Trim) {
    const Frames frames = tenFrames();
    struct Row {
        Range range;
        std::optional<std::vector<int>> kept;
    } rows[] = {
        {{2, 5}, std::vector<int>{2, 3, 4, 5}},
        {{-3, 4}, std::vector<int>{0, 1, 2, 3, 4}},
        {{7, 7}, std::vector<int>{7}},
        {{0, 9}, std::nullopt},
        {{-1, 20}, std::nullopt},
        {{12, 15}, std::nullopt},
        {{5, 2}, std::nullopt},
        {{INT64_MIN, INT64_MAX}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.range.lower) + "..." + std::to_string(row.range.upper));
        auto result = GIFEditor::trimmedFrames(frames, row.range);
        // Presence is asserted first, so that inside the branch below both optionals are known to
        // hold a value and row.kept can be dereferenced.
        ASSERT_EQ(result.has_value(), row.kept.has_value());
        if (result) {
            EXPECT_EQ(survivors(result), *row.kept);
        }
    }
    // With no frames there is no frame 0 to keep, so even the smallest range gives no result.
    EXPECT_FALSE(GIFEditor::trimmedFrames({}, {0, 0}));

    // The kept frames are the same pictures with the same delays, not copies.
    auto kept = GIFEditor::trimmedFrames(frames, {3, 4});
    // Positions in the result start again at 0: kept frame 0 is input frame 3 and kept frame 1 is
    // input frame 4. The delay can be compared exactly because it is carried over, not computed
    // again.
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->image(0).sharesStorageWith(frames[3].image));
    EXPECT_EQ(kept->delay(1), frames[4].delay);
}

// Deleting gives no result at both extremes: when no valid index is named, and when no frame would
// be left. Indexes outside 0...9 count for neither, so {10, -1} is the same as naming nothing, and
// {-5, 0...9, 10} the same as naming all ten.
TEST(GIFEditorFrames, DeleteByIndexesAndRanges) {
    const Frames frames = tenFrames();
    struct Row {
        const char* name;
        std::set<int64_t> indexes;
        std::optional<std::vector<int>> kept;
    } rows[] = {
        {"out-of-range indexes are ignored", {-1, 3, 99}, std::vector<int>{0, 1, 2, 4, 5, 6, 7, 8, 9}},
        {"every frame", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::nullopt},
        {"every frame and more", {-5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::nullopt},
        {"nothing", {}, std::nullopt},
        {"nothing valid", {10, -1}, std::nullopt},
        {"all but one", {0, 1, 2, 3, 4, 5, 6, 7, 8}, std::vector<int>{9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = GIFEditor::removingFrames(frames, row.indexes);
        ASSERT_EQ(result.has_value(), row.kept.has_value());
        if (result) {
            EXPECT_EQ(survivors(result), *row.kept);
        }
    }

    // Ranges are deleted as a union, so an overlap counts once: 1...2 and 2...4 remove frames 1 to
    // 4 and leave 0 and 5 to 9. A range past the end is cut to the list, as 8...20 is to 8...9,
    // and a reversed one adds nothing.
    struct RangeRow {
        const char* name;
        std::vector<Range> ranges;
        std::optional<std::vector<int>> kept;
    } rangeRows[] = {
        {"overlapping", {{1, 2}, {2, 4}}, std::vector<int>{0, 5, 6, 7, 8, 9}},
        {"past the end", {{8, 20}}, std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}},
        {"reversed range deletes nothing", {{5, 2}}, std::nullopt},
        {"no ranges", {}, std::nullopt},
        {"covering everything", {{-10, 4}, {5, 100}}, std::nullopt},
    };
    for (const RangeRow& row : rangeRows) {
        SCOPED_TRACE(row.name);
        auto result = GIFEditor::removingRanges(frames, row.ranges);
        ASSERT_EQ(result.has_value(), row.kept.has_value());
        if (result) {
            EXPECT_EQ(survivors(result), *row.kept);
        }
    }
    // An empty list has nothing to delete, even when the index or range would be valid for a
    // longer one.
    EXPECT_FALSE(GIFEditor::removingFrames({}, {0}));
    EXPECT_FALSE(GIFEditor::removingRanges({}, {{0, 0}}));
}

// The new frames are the first argument and the existing ones the second, but the result starts
// with the existing ones: base is at 0, wide at 1 and square at 2.
TEST(GIFEditorFrames, AppendFitsNewFramesToTheCanvas) {
    const BGRA white{255, 255, 255, 255}, black{0, 0, 0, 255};
    const Frames base{ProcessedFrame{solidBGRA(800, 800, {9, 9, 9, 255}), 0.5, 1.0}};
    // The scale is the smaller of 800 / 400 = 2 and 800 / 300 = 2.67, so the whole picture fits
    // and the spare room is above and below it.
    const ProcessedFrame wide{solidBGRA(400, 300, white), 0.25, 7.0};
    const ProcessedFrame square{solidBGRA(800, 800, {1, 2, 3, 255}), 0.1, std::nullopt};

    auto result = GIFEditor::appending(Frames{wide, square}, base, 800, 800);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 3u);
    EXPECT_TRUE(result->image(0).sharesStorageWith(base[0].image));
    // A 400 x 300 picture scales by 2 to 800 x 600, drawn at y = 100 between black bands.
    const Image fitted = result->image(1);
    ASSERT_EQ(fitted.width(), 800);
    ASSERT_EQ(fitted.height(), 800);
    // The samples sit on both sides of each band edge: the picture covers rows 100 to 699, so 99
    // and 700 are the nearest black rows. An offset wrong by one pixel would fail here.
    for (int y : {0, 50, 99, 700, 750, 799})
        EXPECT_EQ(fitted.pixelBGRA(400, y), black) << y;
    for (int y : {100, 101, 400, 698, 699})
        EXPECT_EQ(fitted.pixelBGRA(400, y), white) << y;
    // The first and last columns are white at mid-height, so the picture spans the full width and
    // has no side bars.
    EXPECT_EQ(fitted.pixelBGRA(0, 400), white);
    EXPECT_EQ(fitted.pixelBGRA(799, 400), white);
    // Fitting redraws the picture only; the delay and the source timestamp of the new frame stay
    // with it.
    EXPECT_EQ(result->frame(1).delay, 0.25);
    EXPECT_EQ(result->frame(1).sourceTimestamp, 7.0);
    // Already the canvas size: not redrawn.
    EXPECT_TRUE(result->image(2).sharesStorageWith(square.image));

    // A tall picture on a wide canvas: bars left and right; a small one is enlarged.
    auto tall =
        GIFEditor::appending(Frames{ProcessedFrame{solidBGRA(10, 20, white), 0.1, std::nullopt}}, {}, 40, 20);
    // The base list is empty here, so the new frame is frame 0. A 10 x 20 picture already has the
    // canvas height, so it keeps its size and starts at column (40 - 10) / 2 = 15, covering
    // columns 15 to 24.
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->image(0).pixelBGRA(14, 10), black);
    EXPECT_EQ(tall->image(0).pixelBGRA(15, 10), white);
    EXPECT_EQ(tall->image(0).pixelBGRA(24, 10), white);
    EXPECT_EQ(tall->image(0).pixelBGRA(25, 10), black);

    // A canvas with a zero or negative side gives no result, and neither does an empty list of new
    // frames, since nothing would be appended.
    EXPECT_FALSE(GIFEditor::appending(Frames{wide}, base, 0, 0));
    EXPECT_FALSE(GIFEditor::appending(Frames{wide}, base, 800, -1));
    EXPECT_FALSE(GIFEditor::appending({}, base, 800, 800));
}

TEST(GIFEditorFrames, Crop) {
    // Each pixel encodes its own position, so a cut-out shows where it came from.
    auto positions = [](int width, int height) {
        // Coordinates are stored in a byte and wrap after 255. The 1280-wide picture below is
        // therefore sampled only at its top left pixel.
        return makeImage(width, height, [](int x, int y) { return BGRA{uint8_t(x), uint8_t(y), 0, 255}; });
    };
    const Frames frames{ProcessedFrame{positions(100, 80), 0.2, 3.0},
                        ProcessedFrame{positions(50, 40), 0.3, 4.0}};

    // The rectangle is in fractions of the frame: x, y, width, height. For the 100 x 80 frame it
    // starts at (25, 20) and is 50 x 40, so its last pixel comes from (25 + 49, 20 + 39) = (74,
    // 59).
    auto cropped = GIFEditor::croppedFrames(frames, Rect{0.25, 0.25, 0.5, 0.5});
    ASSERT_TRUE(cropped);
    ASSERT_EQ(cropped->size(), 2u);
    const Image first = cropped->image(0);
    EXPECT_EQ(first.width(), 50);
    EXPECT_EQ(first.height(), 40);
    EXPECT_EQ(first.pixelBGRA(0, 0), (BGRA{25, 20, 0, 255}));
    EXPECT_EQ(first.pixelBGRA(49, 39), (BGRA{74, 59, 0, 255}));
    // Each frame by its own size: 12.5 rounds away from zero to 13.
    const Image second = cropped->image(1);
    EXPECT_EQ(second.pixelBGRA(0, 0), (BGRA{13, 10, 0, 255}));
    EXPECT_EQ(second.width(), 25);
    EXPECT_EQ(cropped->frame(1).delay, 0.3);
    EXPECT_EQ(cropped->frame(1).sourceTimestamp, 4.0);

    // Whether a crop changes anything is decided in whole pixels. An x of 0.0005 is 0.05 pixel on
    // the 100-wide frame and 0.025 on the 50-wide one, both rounding to 0, so nothing is cut and
    // there is no result. A rectangle that only touches the edge at x = 1 shares no area with the
    // frame.
    struct Row {
        const char* name;
        Rect rect;
    } absent[] = {
        {"every pixel of both frames kept", {0.0005, 0, 0.9995, 1}},
        {"larger than the frame", {-1, -1, 3, 3}},
        {"wholly outside", {1.5, 0.2, 0.3, 0.3}},
        {"touching the edge only", {1, 0, 0.5, 1}},
        {"zero width", {0.5, 0.5, 0, 0.2}},
    };
    for (const Row& row : absent) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(GIFEditor::croppedFrames(frames, row.rect));
    }
    EXPECT_FALSE(GIFEditor::croppedFrames({}, Rect{0.25, 0.25, 0.5, 0.5}));
    // x = 0.9 * 3 = 2.7 rounds to 3: no column left.
    EXPECT_FALSE(GIFEditor::croppedFrames(Frames{ProcessedFrame{positions(3, 3), 0.1, std::nullopt}},
                                          Rect{0.9, 0, 0.1, 1}));
    // A sliver still keeps one pixel.
    auto sliver = GIFEditor::croppedFrames(Frames{ProcessedFrame{positions(3, 3), 0.1, std::nullopt}},
                                           Rect{0.5, 0, 0.01, 1});
    // The start 0.5 * 3 = 1.5 rounds to column 2, which is still inside the frame. The width is
    // only 0.03 pixel, yet one column is kept, and its blue value 2 shows which.
    ASSERT_TRUE(sliver);
    EXPECT_EQ(sliver->image(0).width(), 1);
    EXPECT_EQ(sliver->image(0).pixelBGRA(0, 0), (BGRA{2, 0, 0, 255}));

    // One pixel off any side of a 1280 × 800 frame is cut, though it is less than a thousandth.
    const Frames wide{ProcessedFrame{positions(1280, 800), 0.1, std::nullopt}};
    // A cut at the left or top shifts the origin, so the top left pixel becomes (1, 0) or (0, 1).
    // A cut at the right or bottom leaves the origin alone and shows only in the size.
    struct PixelRow {
        const char* name;
        Rect rect;
        int width, height;
        BGRA topLeft;
    } onePixel[] = {
        {"left", {1.0 / 1280, 0, 1279.0 / 1280, 1}, 1279, 800, {1, 0, 0, 255}},
        {"right", {0, 0, 1279.0 / 1280, 1}, 1279, 800, {0, 0, 0, 255}},
        {"top", {0, 1.0 / 800, 1, 799.0 / 800}, 1280, 799, {0, 1, 0, 255}},
        {"bottom", {0, 0, 1, 799.0 / 800}, 1280, 799, {0, 0, 0, 255}},
    };
    for (const PixelRow& row : onePixel) {
        SCOPED_TRACE(row.name);
        auto cut = GIFEditor::croppedFrames(wide, row.rect);
        ASSERT_TRUE(cut);
        EXPECT_EQ(cut->image(0).width(), row.width);
        EXPECT_EQ(cut->image(0).height(), row.height);
        EXPECT_EQ(cut->image(0).pixelBGRA(0, 0), row.topLeft);
    }
}

// Numbers from a command line or a script can be anything a double or an int64 holds: the
// editor refuses what it cannot measure before computing a single pixel position.
TEST(GIFEditorFrames, NonFiniteAndExtremeArgumentsAreRefused) {
    const Frames frames = tenFrames();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double huge = std::numeric_limits<double>::max();
    // Overflow is judged on the far edge as well as on the numbers given: huge + huge is infinite
    // and refused, while 0.5 + huge stays finite and is clamped to 1. On a 4 x 3 frame half the
    // width is 2 columns, and half the height is 1.5, which rounds to 2 rows.
    struct CropRow {
        const char* name;
        Rect rect;
        std::optional<std::pair<int, int>> size; // of the cropped 4×3 frames
    } cropRows[] = {
        {"nan x", {nan, 0, 0.5, 0.5}, std::nullopt},
        {"nan y", {0, nan, 0.5, 0.5}, std::nullopt},
        {"nan width", {0, 0, nan, 0.5}, std::nullopt},
        {"nan height", {0, 0, 0.5, nan}, std::nullopt},
        {"infinite width", {0, 0, inf, 0.5}, std::nullopt},
        {"from minus infinity", {-inf, 0, inf, 0.5}, std::nullopt},
        {"infinite height", {0, 0, 0.5, -inf}, std::nullopt},
        {"extent overflows to infinity", {huge, 0, huge, 0.5}, std::nullopt},
        {"extent overflows below", {-huge, 0, -huge, 0.5}, std::nullopt},
        {"huge but finite, ending at the left edge", {-huge, 0, huge, 0.5}, std::nullopt},
        {"huge but finite, covering the right half", {0.5, 0, huge, 0.5}, std::pair{2, 2}},
        {"negative size counts from the other corner", {0.5, 0.5, -0.5, -0.5}, std::pair{2, 2}},
        {"beyond 1 is clamped", {0.5, -3, 7, 3.5}, std::pair{2, 2}},
    };
    for (const CropRow& row : cropRows) {
        SCOPED_TRACE(row.name);
        auto result = GIFEditor::croppedFrames(frames, row.rect);
        ASSERT_EQ(result.has_value(), row.size.has_value());
        if (result) {
            // A crop keeps the number of frames; the inputs share one size, so measuring the first
            // picture is enough.
            EXPECT_EQ(result->size(), frames.size());
            EXPECT_EQ(result->image(0).width(), row.size->first);
            EXPECT_EQ(result->image(0).height(), row.size->second);
        }
    }

    // The distance between these two limits does not fit in an int64, nor does highest + 1, so a
    // range has to be cut to the list before its length or its end is computed.
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    struct IndexRow {
        const char* name;
        std::vector<Range> ranges;
        std::optional<std::vector<int>> kept;
    } indexRows[] = {
        {"whole int64 range", {{lowest, highest}}, std::nullopt},
        {"from the last frame to the largest index",
         {{9, highest}},
         std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"up to the first frame from the smallest",
         {{lowest, 0}},
         std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"both ends past the list", {{highest, highest}, {lowest, lowest}}, std::nullopt},
        {"reversed extremes", {{highest, lowest}}, std::nullopt},
    };
    for (const IndexRow& row : indexRows) {
        SCOPED_TRACE(row.name);
        auto removed = GIFEditor::removingRanges(frames, row.ranges);
        ASSERT_EQ(removed.has_value(), row.kept.has_value());
        if (removed) {
            EXPECT_EQ(survivors(removed), *row.kept);
        }
    }
    // An absent result would come back from survivors as an empty vector and fail these
    // comparisons, so presence needs no check of its own.
    EXPECT_EQ(survivors(GIFEditor::removingFrames(frames, {lowest, highest, 4})),
              (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9}));
    EXPECT_EQ(survivors(GIFEditor::trimmedFrames(frames, {8, highest})), (std::vector<int>{8, 9}));

    // A canvas no picture can have: refused, not left unfitted.
    const Frames one{frames[0]};
    // The frame is 4 x 3, so the first two canvases match it on one side and differ only in the
    // impossible one. With 100000 x 100000 each side fits in an int but the area of 10,000,000,000
    // pixels does not fit in 32 bits. The int64_t casts give the pairs one common type, which the
    // braced list needs.
    for (auto [width, height] :
         {std::pair{highest, int64_t{3}}, std::pair{int64_t{4}, highest},
          std::pair{int64_t{100000}, int64_t{100000}}, std::pair{int64_t{3}, lowest}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        EXPECT_FALSE(GIFEditor::appending(one, frames, width, height));
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
