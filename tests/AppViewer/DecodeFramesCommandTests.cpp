#include "Decoding/GIFDecoder.hpp"
#include "Editing/GIFEditor.hpp"
#include "Platform/ImageCodec.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

namespace movlark::test {
namespace {

namespace fs = std::filesystem;

TEST(DecodeFramesCommand, WritesTheNamedFramesInOrderAndRefusesBadLists) {
    const fs::path dir = makeTempDir("decode");
    const std::array<std::array<uint8_t, 4>, 3> colours = {{{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}}};
    std::vector<ProcessedFrame> frames;
    for (const auto& colour : colours) frames.push_back({solidBGRA(8, 6, colour), 0.1, {}});
    const fs::path gif = dir / "three.gif";
    ASSERT_TRUE(GIFEditor::write(frames, OutputFormat::gif, 0, gif));
    const GIFFile decoded = GIFDecoder::decode(gif);

    const fs::path out = dir / "out";
    fs::create_directory(out);
    RunResult ok = runProgram({devTool().string(), "decode", gif.string(), "--frames", "2,0,1", "--out-dir", out.string()});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    for (std::size_t i : {0u, 1u, 2u}) {
        SCOPED_TRACE(i);
        Image written = ImageCodec::readImage(out / ("frame-" + std::to_string(i) + ".png"));
        ASSERT_TRUE(written);
        EXPECT_EQ(written.pixelBGRA(3, 3), decoded.frames[i].image.pixelBGRA(3, 3));
    }

    for (const char* bad : {"3", "0,,1", "-1", "1,x", ""}) {
        SCOPED_TRACE(bad);
        RunResult refused = runProgram({devTool().string(), "decode", gif.string(), "--frames", bad, "--out-dir", out.string()});
        EXPECT_NE(refused.exitCode, 0);
    }
}

} // namespace
} // namespace movlark::test
