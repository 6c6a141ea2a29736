// The editor on frames that are read on demand, as a decoded file gives them: an edit reads no
// frame, and a write reads each surviving frame once, in order.
#include "Editing/GIFEditor.hpp"

#include "support/OnDemandFrames.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using test::OnDemandFrames;
using test::solidBGRA;

// Six 8 x 6 frames; frame i has delay (i + 2) / 100 and source timestamp i.
std::vector<ProcessedFrame> sixFrames(int width = 8, int height = 6) {
    // The largest blue value is 40 * 5 = 200, so the six colours stay distinct within a byte. The
    // size is a parameter because the crop test needs frames of 3 x 3 and 10 x 10.
    std::vector<ProcessedFrame> frames;
    for (int i = 0; i < 6; ++i)
        frames.push_back(ProcessedFrame{solidBGRA(width, height, {uint8_t(40 * i), 10, 200, 255}),
                                        (i + 2) / 100.0, double(i)});
    return frames;
}

TEST(GIFEditorOnDemand, EditsReadNoFrameUntilAFrameIsRead) {
    // Timestamp 9 is not used by sixFrames, so it marks the appended frame in the results. At 4 x
    // 6 the picture is narrower than the 8 x 6 canvas and has to be fitted, which the size check
    // below then covers.
    const std::vector<ProcessedFrame> extra{ProcessedFrame{solidBGRA(4, 6, {1, 2, 3, 255}), 0.5, 9.0}};
    struct Row {
        const char* name;
        std::function<std::optional<FrameList>(const FrameList&)> edit;
        std::vector<int> survivors; // source timestamps, in order
        int width, height;
    } rows[] = {
        {"trim", [](const FrameList& f) { return GIFEditor::trimmedFrames(f, {1, 3}); }, {1, 2, 3}, 8, 6},
        {"delete", [](const FrameList& f) { return GIFEditor::removingFrames(f, {0, 4, 77}); }, {1, 2, 3, 5}, 8, 6},
        {"delete ranges",
         [](const FrameList& f) { return GIFEditor::removingRanges(f, {{2, 3}, {5, 9}}); },
         {0, 1, 4},
         8,
         6},
        {"crop",
         [](const FrameList& f) { return GIFEditor::croppedFrames(f, Rect{0.5, 0, 0.5, 0.5}); },
         {0, 1, 2, 3, 4, 5},
         4,
         3},
        {"append",
         [&extra](const FrameList& f) { return GIFEditor::appending(extra, f, 8, 6); },
         {0, 1, 2, 3, 4, 5, 9},
         8,
         6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new source for each row starts with an empty record of reads, so one edit cannot hide
        // or cause a read counted for another.
        auto [frames, source] = OnDemandFrames::list(sixFrames());
        std::optional<FrameList> edited = row.edit(frames);
        ASSERT_TRUE(edited);
        EXPECT_TRUE(source->reads().empty());
        // The result must still be on demand: an edit that loaded its pictures would make the list
        // resident. This holds for append too, although its extra frame is already in memory.
        EXPECT_FALSE(edited->isResident());
        ASSERT_EQ(edited->size(), row.survivors.size());
        // The delays are there without reading a picture.
        for (std::size_t i = 0; i < edited->size(); ++i) {
            // The appended frame has its own delay of 0.5; the others follow sixFrames, so
            // survivor 3 is expected at (3 + 2) / 100 = 0.05.
            const double expected = row.survivors[i] == 9 ? 0.5 : (row.survivors[i] + 2) / 100.0;
            EXPECT_DOUBLE_EQ(edited->delay(i), expected) << i;
        }
        EXPECT_TRUE(source->reads().empty());

        std::vector<int> survivors;
        // Iterating is what reads the pictures. The size is checked on each one because the crop
        // is applied at this point: half of 8 x 6 is 4 x 3.
        for (const ProcessedFrame& frame : *edited) {
            survivors.push_back(static_cast<int>(*frame.sourceTimestamp));
            EXPECT_EQ(frame.image.width(), row.width);
            EXPECT_EQ(frame.image.height(), row.height);
        }
        EXPECT_EQ(survivors, row.survivors);
    }
}

TEST(GIFEditorOnDemand, AWriteReadsEachFrameOnceInOrder) {
    const fs::path dir = test::makeTempDir();
    auto [frames, source] = OnDemandFrames::list(sixFrames());
    // The canvas size is set by hand and must agree with the frames, since the list alone does not
    // fill it in.
    GIFFile file;
    file.frames = frames;
    file.pixelWidth = 8;
    file.pixelHeight = 6;

    ASSERT_TRUE(GIFEditor::writeRemoving(file, {1, 4}, OutputFormat::gif, 0, dir / "kept.gif"));
    EXPECT_EQ(source->reads(), (std::vector<std::size_t>{0, 2, 3, 5}));
    // The frame after each one is hinted while it is muxed, never one past the end.
    EXPECT_EQ(source->prefetched(), (std::vector<std::size_t>{2, 3, 5}));
}

TEST(GIFEditorOnDemand, ACropThatLeavesNoPixelWritesNothing) {
    const fs::path dir = test::makeTempDir();
    // x = 0.9 * 3 = 2.7 rounds to 3: no column left of a 3-pixel-wide canvas.
    const Rect sliver{0.9, 0, 0.1, 1};
    {
        SCOPED_TRACE("measured against the file's canvas before anything is read");
        auto [frames, source] = OnDemandFrames::list(sixFrames(3, 3));
        GIFFile file;
        file.frames = frames;
        file.pixelWidth = 3;
        file.pixelHeight = 3;
        test::LogCapture log;
        EXPECT_FALSE(GIFEditor::writeCropped(file, sliver, OutputFormat::gif, 0, dir / "a.gif"));
        EXPECT_TRUE(source->reads().empty());
        EXPECT_FALSE(fs::exists(dir / "a.gif"));
        // A crop that is ruled out up front returns false without a log line, unlike the failed
        // write below.
        EXPECT_TRUE(log.lines().empty());
    }
    {
        SCOPED_TRACE("a frame smaller than the canvas fails the write when it is read");
        std::vector<ProcessedFrame> mixed = sixFrames(10, 10);
        // On the 10-pixel-wide canvas the sliver starts at 0.9 * 10 = 9 and still holds one
        // column, so the first check passes. Only frame 2, at 3 x 3, has no column left, and that
        // comes out when its picture is read in the middle of the write.
        mixed[2].image = solidBGRA(3, 3, {0, 0, 0, 255});
        auto [frames, source] = OnDemandFrames::list(mixed);
        GIFFile file;
        file.frames = frames;
        file.pixelWidth = 10;
        file.pixelHeight = 10;
        const fs::path out = dir / "b.gif";
        test::writeFileBytes(out, {'o', 'l', 'd'});
        test::LogCapture log;
        EXPECT_FALSE(GIFEditor::writeCropped(file, sliver, OutputFormat::gif, 0, out));
        // The old bytes must survive even though the failure comes after the write has begun, so a
        // partial result must not reach the destination.
        EXPECT_EQ(test::readFileBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_TRUE(log.contains("MovlarkCore: GIF mux failed: the crop leaves no pixel of a frame"))
            << testing::PrintToString(log.lines());
    }
}

} // namespace
} // namespace movlark
