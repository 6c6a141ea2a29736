// The effects of a demo script over a real browser page: the fake address bar shows the page's
// address, and a zoom on an element enlarges that element in the output.
#include "support/LoopbackHttpServer.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"
#include "support/XvfbSession.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// A red box well away from the page's middle, so that a zoom toward it shows.
const char* const kBoxPage = R"PAGE(<!doctype html><html><head><meta charset="utf-8"><title>Box</title>
<style>body{margin:0;background:#fff} #box{position:absolute;left:160px;top:120px;width:120px;height:80px;
background:#ee3333}</style></head><body><div id="box"></div></body></html>)PAGE";

bool red(const uint8_t* p) {
    return p[0] > 200 && p[1] < 90 && p[2] < 90;
}

struct RedArea {
    int count = 0;
    double midX = 0, midY = 0;
};

RedArea redArea(const ReferenceFrame& frame, int fromRow) {
    RedArea area;
    for (int y = fromRow; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (red(&frame.rgba[(static_cast<std::size_t>(y) * frame.width + x) * 4])) {
                ++area.count;
                area.midX += x;
                area.midY += y;
            }
    if (area.count > 0) {
        area.midX /= area.count;
        area.midY /= area.count;
    }
    return area;
}

// Light pixels of the address text inside the bar's field (left of it are the window buttons).
int addressPixels(const ReferenceFrame& frame, int barRows) {
    int count = 0;
    for (int y = 0; y < barRows; ++y)
        for (int x = frame.width / 8; x < frame.width * 7 / 8; ++x) {
            const uint8_t* p = &frame.rgba[(static_cast<std::size_t>(y) * frame.width + x) * 4];
            if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++count;
        }
    return count;
}

// The rows of the dark bar at the top (its right end is bar colour all the way down).
int barRowsOf(const ReferenceFrame& frame) {
    int rows = 0;
    while (rows < frame.height) {
        const uint8_t* p = &frame.rgba[(static_cast<std::size_t>(rows) * frame.width + frame.width - 3) * 4];
        if (p[0] > 80 || p[1] > 80 || p[2] > 80) break;
        ++rows;
    }
    return rows;
}

TEST(BrowserEffects, AddressBarShowsThePageAndAPageZoomEnlargesTheElement) {
    requireProgram("chromium", "chromium");
    requireProgram("ffprobe", "ffmpeg");
    XvfbSession x11;
    LoopbackHttpServer server;
    server.respond(200, kBoxPage, {{"Content-Type", "text/html; charset=utf-8"}});
    const std::string url = server.baseURL() + "/box.html";

    const auto out = makeTempDir("out");
    const auto output = out / "box.png"; // APNG: lossless frames to measure
    const auto script = out / "box.mvlk";
    std::ofstream(script) << "set output \"" << output.string() << "\"\n"
                          << "set chrome faux\n"
                             "set cursor-smoothing false\n"
                             "set click-indicators false\n"
                             "browser chrome \""
                          << url
                          << "\" as $b\n"
                             "record $b duration 4 continue\n"
                             "wait-for css:#box timeout 10\n"
                             "wait 1\n"
                             "zoom css:#box scale 2 duration 0.3 mode page\n"
                             "remain\n"
                             "render\n";
    RunResult run = runProgram({std::string(MOVLARK_HOST_TOOL), "run", script.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const auto [width, height] = videoSize(output);
    const std::vector<ReferenceFrame> frames = ffmpegFrames(output, width, height);
    ASSERT_GE(frames.size(), 2u) << "the zoom never showed";

    // The bar is 44 points high before the render scales the page to the output's width.
    const int barRows = barRowsOf(frames.back());
    EXPECT_GT(barRows, 20) << "no address bar";
    EXPECT_GT(addressPixels(frames.front(), barRows), 40) << "the first frame's address field is empty";
    EXPECT_GT(addressPixels(frames.back(), barRows), 40) << "the last frame's address field is empty";

    // The box as the page first shows it, and at the end, zoomed: about four times the area, and
    // in sight near the middle (the page scrolls it there).
    const ReferenceFrame* before = nullptr;
    for (const ReferenceFrame& frame : frames)
        if (redArea(frame, barRows * 2).count > 0) {
            before = &frame;
            break;
        }
    ASSERT_NE(before, nullptr) << "no frame shows the box";
    const RedArea plain = redArea(*before, barRows * 2);
    const RedArea zoomed = redArea(frames.back(), barRows * 2);
    EXPECT_GT(zoomed.count, plain.count * 3) << "plain " << plain.count << ", zoomed " << zoomed.count;
    EXPECT_LT(zoomed.count, plain.count * 6)
        << "zoomed more than twice: plain " << plain.count << ", zoomed " << zoomed.count;
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
