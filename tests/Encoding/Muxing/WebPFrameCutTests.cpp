#include "Encoding/Muxing/FileByteSink.hpp"
#include "Encoding/Muxing/SingleImagePNGEncoder.hpp"
#include "Encoding/Muxing/WebPAnimationEncoder.hpp"
#include "Encoding/Muxing/WebPMuxerAdapter.hpp"
#include "MuxTestImages.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

using muxtest::makeImage;
using muxtest::Pixel;
using Quality = WebPAnimationEncoder::Quality;

// The frame table of "webpmux -info" without each frame's coded size (width, height, alpha,
// offsets, duration, dispose, blend, compression), and the file's size.
struct FrameTable {
    std::vector<std::string> frames;
    uint64_t fileSize = 0;
};

FrameTable frameTable(const std::filesystem::path& file) {
    const auto tool = test::requireProgram("webpmux", "webp");
    const auto result = test::runProgram({tool.string(), "-info", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    FrameTable table;
    const std::regex line(R"(^\s*\d+:\s+(\d+\s+\d+\s+\w+\s+\d+\s+\d+\s+\d+\s+\w+\s+\w+)\s+\d+\s+(\w+))");
    std::istringstream lines(result.out);
    std::smatch m;
    for (std::string text; std::getline(lines, text);)
        if (std::regex_search(text, m, line)) table.frames.push_back(m[1].str() + " " + m[2].str());
    table.fileSize = std::filesystem::file_size(file);
    return table;
}

// A 64 × 48 square of 16 pixels moving 6 pixels a frame, over `background` (or nothing), and
// standing still for frames 4 to 6.
std::vector<Image> movingSquare(const std::function<Pixel(int, int)>& background) {
    std::vector<Image> frames;
    for (int i = 0; i < 10; ++i) {
        const int step = std::min(i, 4) + std::max(0, i - 6);
        const int at = 4 + 6 * step;
        frames.push_back(makeImage(64, 48, [&](int x, int y) {
            if (x >= at && x < at + 16 && y >= 10 + step && y < 26 + step)
                return Pixel{static_cast<uint8_t>(40 * (x - at) / 3), 30, 220, 255};
            return background(x, y);
        }));
    }
    return frames;
}

// Each frame is cut from the canvas as libwebp's own animation encoder (behind img2webp) cuts
// it: the same rectangles, disposal, blending and durations (a pause lengthens the frame before
// it), and a file no larger, for frames that move over a picture (blended over it), over
// nothing (disposed of to the background), or never change.
TEST(WebPAnimationEncoder, CutsFramesAsLibwebpsAnimationEncoder) {
    const auto img2webp = test::requireProgram("img2webp", "webp");
    const auto textured = [](int x, int y) {
        return Pixel{static_cast<uint8_t>((x * 7 + y * 3) % 200), static_cast<uint8_t>((x ^ y) * 5 % 256), 90, 255};
    };
    const auto transparent = [](int, int) { return Pixel{0, 0, 0, 0}; };
    const std::vector<Image> still(6, makeImage(64, 48, textured));
    struct Row {
        const char* name;
        std::vector<Image> frames;
        Quality quality;
        const char* shows; // in some frame's line: what the row is there to exercise
    } rows[] = {
        {"over a picture, lossy", movingSquare(textured), Quality::defaultQuality(), "300       none   yes"},
        {"over a picture, lossless", movingSquare(textured), Quality{75, true}, "300       none   yes"},
        {"over nothing, lossy", movingSquare(transparent), Quality::defaultQuality(), "background"},
        {"over nothing, lossless", movingSquare(transparent), Quality{75, true}, "background"},
        {"standing still, lossy", still, Quality::defaultQuality(), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto dir = test::makeTempDir();
        std::vector<std::string> argv{img2webp.string(), "-loop", "0", row.quality.lossless ? "-lossless" : "-lossy",
                                      "-q", "75", "-d", "100"};
        for (std::size_t i = 0; i < row.frames.size(); ++i) {
            const auto png = dir / ("f" + std::to_string(i) + ".png");
            const auto bytes = SingleImagePNGEncoder::encode(row.frames[i], SingleImagePNGEncoder::Layout::withAlpha);
            std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
            argv.push_back(png.string());
        }
        argv.insert(argv.end(), {"-o", (dir / "theirs.webp").string()});
        const auto made = test::runProgram(argv);
        ASSERT_EQ(made.exitCode, 0) << made.err;

        const auto ours = dir / "ours.webp";
        {
            auto sink = std::make_shared<FileByteSink>(ours);
            WebPMuxerAdapter muxer(sink, 0, row.quality);
            for (const Image& frame : row.frames)
                muxer.append(frame, 0.1);
            muxer.finish();
            sink->close();
        }
        const FrameTable theirs = frameTable(dir / "theirs.webp");
        const FrameTable mine = frameTable(ours);
        // One frame is a still picture in libwebp's file and an animation in ours.
        if (theirs.frames.empty()) {
            EXPECT_EQ(mine.frames.size(), 1u);
            continue;
        }
        EXPECT_EQ(mine.frames, theirs.frames);
        EXPECT_TRUE(std::any_of(mine.frames.begin(), mine.frames.end(),
                                [&](const std::string& frame) { return frame.find(row.shows) != std::string::npos; }))
            << "no frame shows \"" << row.shows << "\"";
        EXPECT_LE(mine.fileSize, theirs.fileSize * 102 / 100);
    }
}

} // namespace
} // namespace movlark
