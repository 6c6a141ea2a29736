/*
 * Takes stills of regions and windows on an Xvfb screen and checks their sizes, their colours and
 * the error for a region outside the display. Windows opened by another program supply flat, known
 * colours, so a count of matching pixels shows both what was captured and what was kept out. Two
 * of the tests also run the developer tool, so its exit code, messages and files are held to the
 * same rules as the library calls.
 */
#include "Capture/RegionRecorderError.hpp"
#include "Capture/StillCapture.hpp"
#include "Platform/ImageCodec.hpp"

#include "CaptureTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

class StillCaptureTest : public XvfbTest {};

TEST_F(StillCaptureTest, ARegionStillIsTruncatedToEvenPixelsAndLeavesOurWindowsOut) {
    auto green = ForeignWindow::open("0,200,0", "0,0,400,300", {"--override-redirect"});
    // This window lies inside the region and over the green one. If it were captured, the green
    // count below would drop by 60 * 60 = 3600 from the expected 60000.
    OwnWindow own(20, 20, 60, 60, 0xFF00FF);
    Image image = StillCapture::captureRegion({10, 10, 300.5, 200});
    EXPECT_EQ(image.width(), 300);
    EXPECT_EQ(image.height(), 200);
    EXPECT_EQ(countColor(image, {0, 200, 0}), 300 * 200);

    // Half off the right edge of the 1280-pixel screen: the part beyond it is black.
    auto blue = ForeignWindow::open("0,0,255", "1100,0,180,300", {"--override-redirect"});
    // The region runs from x 1200 to 1360 and the screen ends at 1280, which leaves 80 blue
    // columns and then 80 black ones. Column 100 is in the black half, so the check on it shows
    // the padding is on the right.
    Image straddling = StillCapture::captureRegion({1200, 100, 160, 50});
    EXPECT_EQ(straddling.width(), 160);
    EXPECT_EQ(straddling.height(), 50);
    EXPECT_EQ(countColor(straddling, {0, 0, 255}, 0), 80 * 50);
    EXPECT_EQ(countColor(straddling, {0, 0, 0}, 0), 80 * 50);
    EXPECT_TRUE(near(rgbAt(straddling, 100, 25), {0, 0, 0}, 0));

    auto path = makeTempDir() / "region.jpg";
    StillCapture::write(image, path, StillFormat::jpeg, 0.9);
    // JPEG is lossy, so the file is compared by size and not by exact colour.
    Image back = ImageCodec::readImage(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.width(), 300);
    EXPECT_EQ(back.height(), 200);
}

TEST_F(StillCaptureTest, ARegionOnNoDisplayFails) {
    try {
        StillCapture::captureRegion({5000, 5000, 100, 100});
        FAIL() << "captured a region on no display";
    } catch (const RegionRecorderError& error) {
        EXPECT_STREQ(error.what(), "No display found containing the specified region.");
    }
    // The same failure has to come out of the tool as exit code 1 with the same text on its error
    // stream.
    auto result = runProgram({devTool().string(), "still", "--region", "5000,5000,100,100", "--format", "png",
                              "--out", (makeTempDir() / "none.png").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("No display found containing the specified region."), std::string::npos);
}

TEST_F(StillCaptureTest, AWindowStillIsTheWholeWindowEvenOffScreen) {
    // Half of it hangs off the right edge of the 1280-pixel screen.
    auto red = ForeignWindow::open("255,0,0", "1180,100,201,100", {"--override-redirect"});
    auto window = CaptureWindow::find(red.id);
    ASSERT_TRUE(window);
    // The odd width of 201 is cut to 200. Just 100 columns are on the screen, so 200 * 100 red
    // pixels can come from the window's own contents but not from a copy of the screen.
    Image image = StillCapture::captureWindow(*window);
    EXPECT_EQ(image.width(), 200);
    EXPECT_EQ(image.height(), 100);
    EXPECT_EQ(countColor(image, {255, 0, 0}), 200 * 100);
}

TEST_F(StillCaptureTest, TheDeveloperToolWritesPNGAndJPEG) {
    auto red = ForeignWindow::open("255,0,0", "0,0,200,200", {"--override-redirect"});
    auto dir = makeTempDir();
    struct Row {
        std::vector<std::string> args;
        int width, height;
    } rows[] = {
        {{"--region", "10,10,300.5,200", "--format", "jpeg", "--quality", "0.8", "--out",
          (dir / "a.jpg").string()},
         300,
         200},
        {{"--window", std::to_string(red.id), "--format", "png", "--out", (dir / "b.png").string()},
         200,
         200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args[0]);
        std::vector<std::string> argv{devTool().string(), "still"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        auto result = runProgram(argv);
        // The test stops here on a failed run, since parsing output that is not JSON would throw
        // and hide the tool's own message.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        auto json = nlohmann::json::parse(result.out);
        EXPECT_EQ(json["width"], row.width);
        EXPECT_EQ(json["height"], row.height);
        Image back = ImageCodec::readImage(json["path"].get<std::string>());
        ASSERT_TRUE(back);
        EXPECT_EQ(back.width(), row.width);
        EXPECT_EQ(back.height(), row.height);
    }
}

} // namespace
} // namespace movlark::test
