#include "CaptureTestSupport.hpp"
#include "Platform/ImageCodec.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

class RecordCommandTest : public XvfbTest {};

TEST_F(RecordCommandTest, RecordRegionReportsAndWritesItsFrames) {
    auto window = ForeignWindow::open("255,0,0", "0,0,300,200", {"--override-redirect", "--blink", "4"});
    auto dir = makeTempDir("frames");
    const auto started = std::chrono::steady_clock::now();
    auto result = runProgram({devTool().string(), "record-region", "10,10,101,51", "--fps", "20", "--seconds",
                              "1", "--frames-out", dir.string()});
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto json = nlohmann::json::parse(result.out);
    int frames = json["frames"];
    EXPECT_GE(frames, 2);
    EXPECT_LE(frames, 10);
    EXPECT_EQ(json["width"], 100);
    EXPECT_EQ(json["height"], 50);
    EXPECT_EQ(json["timestamps"][0], 0);
    // Schedule slots the capture could not keep are reported, not promised away: on a machine
    // busy enough a 20 fps schedule misses some (the capture benchmark holds the pace target).
    // Kept and missed slots together are the schedule: a second at 20 fps, within one slot, and
    // never more slots than the whole program had time for.
    ASSERT_TRUE(json["missedTicks"].is_number_integer()) << json.dump();
    const int slots = json["ticks"].get<int>() + json["missedTicks"].get<int>();
    EXPECT_GE(slots, 19) << json.dump();
    EXPECT_LE(slots, static_cast<int>(elapsed * 20) + 1) << "elapsed " << elapsed << " s: " << json.dump();
    EXPECT_GE(json["ticks"].get<int>(), frames) << "a kept frame without a grab: " << json.dump();
    int written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++written;
        EXPECT_EQ(ImageCodec::readImage(entry.path()).width(), 100);
    }
    EXPECT_EQ(written, frames);
}

TEST_F(RecordCommandTest, RecordWindowWithACrop) {
    auto window = ForeignWindow::open("0,0,255", "50,50,300,200", {"--override-redirect"});
    auto result = runProgram({devTool().string(), "record-window", std::to_string(window.id), "--crop",
                              "10,20,60,40", "--seconds", "0.5"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["frames"], 1); // a still window: one frame
    EXPECT_EQ(json["width"], 60);
    EXPECT_EQ(json["height"], 40);
    EXPECT_EQ(json["isRegionCapture"], true);
    EXPECT_EQ(json["effectiveFrame"], nlohmann::json::parse("[60,70,60,40]"));

    auto bad = runProgram({devTool().string(), "record-region", "1,2,3", "--fps", "20", "--seconds", "1"});
    EXPECT_EQ(bad.exitCode, 2);
}

} // namespace
} // namespace movlark::test
