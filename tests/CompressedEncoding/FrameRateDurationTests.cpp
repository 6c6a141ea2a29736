#include "EncoderTestSupport.hpp"
#include "GIFReading.hpp"

#include "Encoding/FrameTimeline.hpp"
#include "Encoding/GIFEncoder.hpp"
#include "Encoding/InMemoryFrameStore.hpp"
#include "Encoding/SequenceEncoder.hpp"

#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace movlark {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;
using test::Bytes;

// Every frame differs from the one before it, so nothing is merged as a repeat.
test::RGB frameColor(int i) {
    return {static_cast<uint8_t>(20 + (i * 37) % 200), static_cast<uint8_t>((i * 91) % 256),
            static_cast<uint8_t>(250 - (i * 53) % 200)};
}

std::vector<Bytes> blobs(int count) {
    std::vector<Bytes> out;
    for (int i = 0; i < count; ++i)
        out.push_back(test::pngBlob(frameColor(i)));
    return out;
}

std::vector<ProcessedFrame> processed(int count, double fps) {
    std::vector<ProcessedFrame> out;
    for (int i = 0; i < count; ++i)
        out.push_back({test::solidImage(frameColor(i)), 1.0 / fps, std::nullopt});
    return out;
}

// Capture times 1/fps apart, each up to a fifth of a slot early or late, as a real capture comes.
FrameTimeline jittered(int count, double fps) {
    std::vector<double> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back(i == 0 ? 0 : (i + 0.2 * std::sin(i * 1.7)) / fps);
    return FrameTimeline(std::move(starts), count / fps);
}

// A recording of N seconds at any frame rate the settings offer plays N seconds as a GIF, within
// one frame, on every path that writes one: the interactive recording (fixed rate, capture
// times, frame diffing), the script and MCP renders (the sequence encoder) and the in-memory
// encode. Viewers stretch delays under 2 hundredths to a tenth, so none may be shorter; a 60 fps
// recording drops frames instead of playing slow.
TEST(FrameRateDuration, GIFsLastTheRecordedTimeAtEveryFrameRate) {
    constexpr double seconds = 3;
    using Writer = std::function<bool(int count, double fps, const fs::path& out)>;
    struct Path {
        const char* name;
        Writer write;
        int framesLost = 0; // frames the recording's own thinning may merge (jittered capture times)
    } paths[] = {
        {"recording at a fixed rate",
         [](int count, double fps, const fs::path& out) {
             return GIFEncoder::encodeCompressed(InMemoryFrameStore(blobs(count)), static_cast<int>(fps), 0,
                                                 false, false, OutputFormat::gif, out);
         }},
        {"recording with capture times, diffed",
         [](int count, double fps, const fs::path& out) {
             return GIFEncoder::encodeCompressed(InMemoryFrameStore(blobs(count)), jittered(count, fps), fps, 0,
                                                 true, false, OutputFormat::gif, out, {}, {});
         },
         1},
        {"script and MCP render",
         [](int count, double fps, const fs::path& out) {
             return SequenceEncoder::encode(processed(count, fps), OutputFormat::gif, out, 0,
                                            PaletteStrategy::global, false, static_cast<int64_t>(fps)) > 0;
         }},
        {"script render, diffed",
         [](int count, double fps, const fs::path& out) {
             return SequenceEncoder::encode(processed(count, fps), OutputFormat::gif, out, 0,
                                            PaletteStrategy::perFrame, true, static_cast<int64_t>(fps)) > 0;
         }},
        {"in memory",
         [](int count, double fps, const fs::path& out) {
             const auto bytes = GIFEncoder::encode(processed(count, fps), 0, false, OutputFormat::gif, {});
             if (bytes) test::writeFileBytes(out, *bytes);
             return bytes.has_value();
         }},
    };
    const fs::path dir = test::makeTempDir();
    for (const Path& path : paths) {
        for (double fps : {12.0, 24.0, 30.0, 60.0}) {
            SCOPED_TRACE(testing::Message() << path.name << " at " << fps << " fps");
            const int count = static_cast<int>(seconds * fps);
            const fs::path out = dir / "rate.gif";
            ASSERT_TRUE(path.write(count, fps, out));
            const std::vector<int> delays = test::readGIF(test::readFileBytes(out)).delaysCentiseconds;
            ASSERT_FALSE(delays.empty());
            EXPECT_GE(*std::min_element(delays.begin(), delays.end()), 2);
            const int total = std::accumulate(delays.begin(), delays.end(), 0);
            EXPECT_NEAR(total, seconds * 100, 100 / fps);
            // Below 50 fps every frame fits; above it, a GIF shows 50 a second.
            EXPECT_NEAR(static_cast<double>(delays.size()), std::min(fps, 50.0) * seconds, path.framesLost);
        }
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark
