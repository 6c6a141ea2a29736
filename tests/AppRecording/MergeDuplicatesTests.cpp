// "Merge Duplicate Frames" on the recording path: frames compressed as the screen recorder stores
// them, encoded as the finished recording is, must keep every keystroke of typed text.
#include "Decoding/GIFDecoder.hpp"
#include "Encoding/FrameTimeline.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Recording/CoreRecordingEncoders.hpp"
#include "Recording/ScreenRecorder.hpp"
#include "support/ReferenceDecoders.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"

#include <gtest/gtest.h>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 400;
constexpr int kGlyphTop = 233, kGlyphLeft = 317, kCellWidth = 6;

// A dark terminal with `typed` characters of one line, each a "T" of seven lit pixels.
Image terminal(int typed) {
    std::vector<uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 30;
        pixels[i + 3] = 255;
    }
    const int glyph[][2] = {{1, 1}, {2, 1}, {3, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}};
    for (int c = 0; c < typed; ++c)
        for (const auto& [gx, gy] : glyph) {
            const std::size_t at =
                (static_cast<std::size_t>(kGlyphTop + gy) * kWidth + kGlyphLeft + c * kCellWidth + gx) * 4;
            pixels[at] = pixels[at + 1] = pixels[at + 2] = 220;
        }
    return Image::adopt(kWidth, kHeight, std::move(pixels));
}

// How many characters a decoded frame shows: the stems of the "T"s that are lit.
int charactersShown(const Image& frame) {
    int shown = 0;
    while (shown < 20 && frame.pixelBGRA(kGlyphLeft + shown * kCellWidth + 2, kGlyphTop + 3)[1] > 120)
        ++shown;
    return shown;
}

TEST(MergeDuplicateFrames, KeepsEveryKeystrokeOfTypedText) {
    // The prompt (captured twice), then five keystrokes, some captured twice, then the stop.
    const int typed[] = {0, 0, 1, 1, 2, 3, 3, 4, 5};
    const std::vector<double> starts = {0.0, 1.0, 2.0, 2.05, 2.1, 2.2, 2.25, 2.3, 2.4};
    std::vector<std::vector<uint8_t>> blobs;
    for (int count : typed) {
        std::optional<std::vector<uint8_t>> jpeg =
            ScreenRecorder::compress(terminal(count), ScreenRecorder::kJPEGQuality);
        ASSERT_TRUE(jpeg);
        blobs.push_back(*jpeg);
    }
    const fs::path folder = makeTempDir("merge");
    for (OutputFormat format : {OutputFormat::gif, OutputFormat::mp4}) {
        SCOPED_TRACE(std::string(rawValue(format)));
        RecordingEncoders::Request request;
        request.frameStore = std::make_shared<InMemoryFrameStore>(blobs);
        request.timeline = std::make_shared<FrameTimeline>(starts, 5.4);
        request.deduplicate = true;
        request.format = format;
        request.destination = folder / (std::string("typed.") + std::string(rawValue(format)));
        CoreRecordingEncoders encoders;
        ASSERT_TRUE(format == OutputFormat::mp4 ? encoders.encodeVideo(request) : encoders.encodeAnimation(request));
        EXPECT_NEAR(playbackSeconds(request.destination), 5.4, 1.0 / 30) << "merging keeps the length";

        std::vector<int> shown;
        if (format == OutputFormat::gif) {
            for (const ProcessedFrame& frame : GIFDecoder::decode(request.destination).frames)
                shown.push_back(charactersShown(frame.image));
        } else {
            for (const ReferenceFrame& frame : ffmpegFrames(request.destination, kWidth, kHeight)) {
                const Image image = Image::adopt(kWidth, kHeight, std::vector<uint8_t>(frame.rgba));
                if (shown.empty() || charactersShown(image) != shown.back()) shown.push_back(charactersShown(image));
            }
        }
        // Every picture once: the repeats merged, no keystroke lost.
        EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    }
}

} // namespace
} // namespace movlark::test
