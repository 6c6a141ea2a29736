/*
 * Pins the profiler's text report character by character. Rows go in through record(), with or
 * without a recorded segment, and reportText() or printReport() turns them into a table with a
 * closing total. A row's frame count and rate come from its segment, so the helpers build segments
 * with chosen frame times.
 */
#include "Scripting/ScriptProfiler.hpp"

#include <gtest/gtest.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// A segment whose frames sit at `timestamps` (one shared blank picture).
RecordedSegment segmentAt(const std::vector<double>& timestamps) {
    RecordedSegment segment;
    Image picture = Image::transparent(2, 2);
    for (double t : timestamps)
        segment.frames.push_back(TimestampedFrame(picture, t));
    return segment;
}

std::vector<double> evenTimestamps(int count, double first, double last) {
    std::vector<double> times;
    // The single-frame branch avoids dividing by zero. For 31 frames from 0 to 1 the step is 1/30
    // s, and the last frame lands on 1.0 itself.
    for (int i = 0; i < count; ++i)
        times.push_back(count == 1 ? first : first + (last - first) * i / (count - 1));
    return times;
}

TEST(ScriptProfiler, EmptyProfilerPrintsNothing) {
    ScriptProfiler profiler;
    EXPECT_EQ(profiler.reportText(), "");
    testing::internal::CaptureStderr();
    profiler.printReport();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ScriptProfiler, OneRowReport) {
    ScriptProfiler profiler;
    profiler.record("wait", 1.5);
    const std::string expected = "\nProfile:\n"
                                 "  COMMAND    ELAPSED   FRAMES   AVG FPS\n"
                                 "  wait        1.500s        -         -\n"
                                 "  TOTAL       1.500s\n";
    EXPECT_EQ(profiler.reportText(), expected);
    testing::internal::CaptureStderr();
    profiler.printReport();
    profiler.printReport(); // rows stay: the same report again
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + expected);
}

// The rate counts the gaps between frames, not the frames: 31 frames over one second give 30 / 1 =
// 30.0. With fewer than two frames, or no time between first and last, there is nothing to divide
// by and the cell shows a dash.
TEST(ScriptProfiler, SegmentRows) {
    struct Case {
        const char* name;
        std::vector<double> timestamps;
        std::string frames;
        std::string rate;
    };
    const std::vector<Case> cases = {
        {"31 frames over one second", evenTimestamps(31, 0.0, 1.0), "31", "30.0"},
        {"one frame", {0.25}, "1", "-"},
        {"no frames", {}, "0", "-"},
        {"all at the same time", {0.5, 0.5, 0.5}, "3", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptProfiler profiler;
        RecordedSegment segment = segmentAt(c.timestamps);
        profiler.record("record", 2.0, &segment);
        auto text = profiler.reportText();
        // Rebuilds the right-aligned cells, 7 characters for frames and 8 for the rate. The
        // subtraction is unsigned, so a case text longer than its cell would wrap to a huge count
        // and make std::string throw.
        std::string row = "  record      2.000s  " + std::string(7 - c.frames.size(), ' ') + c.frames + "  " +
                          std::string(8 - c.rate.size(), ' ') + c.rate + "\n";
        EXPECT_NE(text.find(row), std::string::npos) << text;
    }
}

// The label column grows to the longest label, 12 characters here. The time column stays 9 wide,
// so 12345.250s pushes the rest of its own row one place right, and so does the total. A command
// of zero seconds still gets a row.
TEST(ScriptProfiler, ColumnsWidenForLongLabelsAndTimes) {
    ScriptProfiler profiler;
    profiler.record("wait-for-idl", 1234.5); // 12 characters
    RecordedSegment twoFrames = segmentAt({0.0, 0.5});
    profiler.record("click", 12345.25, &twoFrames); // 10 characters of time
    profiler.record("stop", 0);
    EXPECT_EQ(profiler.reportText(), "\nProfile:\n"
                                     "  COMMAND         ELAPSED   FRAMES   AVG FPS\n"
                                     "  wait-for-idl  1234.500s        -         -\n"
                                     "  click         12345.250s        2       2.0\n"
                                     "  stop             0.000s        -         -\n"
                                     "  TOTAL         13579.750s\n");
    EXPECT_EQ(profiler.rows().size(), 3u);
    EXPECT_EQ(profiler.rows()[1].avgFPS, 2.0);
}

} // namespace
} // namespace movlark::test
