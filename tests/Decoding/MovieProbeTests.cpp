#include "Decoding/MovieReader.hpp"

#include "Editing/GIFEditor.hpp"
#include "Encoding/VideoEncoder.hpp"
#include "support/TestEnvironment.hpp"
#include "support/TestFiles.hpp"
#include "support/TestImages.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

namespace fs = std::filesystem;

std::vector<ProcessedFrame> sevenFrames() {
    std::vector<ProcessedFrame> frames;
    for (int i = 0; i < 7; ++i)
        frames.push_back({solidBGRA(32, 32, {uint8_t(i * 30), 0, 255, 255}), 0.1, {}});
    return frames;
}

// What is a movie: the application's own MP4 and other containers with a video track; never an
// image FFmpeg could also read, a damaged movie, or something that is no regular file (which is
// not even read: a pipe without a writer would hold the caller forever).
TEST(MovieProbe, TellsMoviesFromEverythingElse) {
    const fs::path dir = makeTempDir("probe");
    ASSERT_TRUE(VideoEncoder::encode(sevenFrames(), 10, {}, dir / "own.mp4"));
    const std::string ffmpeg = requireProgram("ffmpeg", "ffmpeg").string();
    ASSERT_EQ(runProgram({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "color=red:s=32x32:r=10", "-frames:v", "3",
                          "-c:v", "libx264", "-pix_fmt", "yuv420p", (dir / "other.mkv").string()})
                  .exitCode,
              0);
    ASSERT_EQ(runProgram({ffmpeg, "-v", "error", "-f", "lavfi", "-i", "sine=d=0.5", (dir / "sound.m4a").string()})
                  .exitCode,
              0);
    ASSERT_TRUE(GIFEditor::write(sevenFrames(), OutputFormat::gif, 0, dir / "a.gif"));
    ASSERT_TRUE(GIFEditor::write(sevenFrames(), OutputFormat::apng, 0, dir / "a.png"));
    {
        // The container's signature and nothing a reader can use after it.
        const std::vector<uint8_t> own = readFileBytes(dir / "own.mp4");
        std::vector<uint8_t> cut(own.begin(), own.begin() + 40);
        writeFileBytes(dir / "cut.mp4", cut);
    }
    std::ofstream(dir / "text.mp4") << "not a movie at all";
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
    fs::create_symlink(dir / "own.mp4", dir / "link.mp4");
    const struct {
        const char* name;
        bool movie;
    } rows[] = {{"own.mp4", true},   {"other.mkv", true}, {"link.mp4", true},  {"sound.m4a", false},
                {"a.gif", false},    {"a.png", false},    {"cut.mp4", false},  {"text.mp4", false},
                {"pipe.mp4", false}, {"missing.mp4", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MovieReader::isMovieFile(dir / row.name), row.movie);
    }
    EXPECT_FALSE(MovieReader::isMovieFile(dir)) << "a folder";
}

// The pictures a movie declares, as ffprobe reads them from the sample table; none from a
// container that keeps no count.
TEST(MovieProbe, DeclaredFrameCountIsTheSampleTables) {
    const fs::path dir = makeTempDir("count");
    ASSERT_TRUE(VideoEncoder::encode(sevenFrames(), 10, {}, dir / "own.mp4"));
    const RunResult probed = runProgram({requireProgram("ffprobe", "ffmpeg").string(), "-v", "error",
                                         "-select_streams", "v:0", "-show_entries", "stream=nb_frames", "-of",
                                         "csv=p=0", (dir / "own.mp4").string()});
    ASSERT_EQ(probed.exitCode, 0) << probed.err;
    const int64_t samples = std::stoll(probed.out);
    EXPECT_GE(samples, 7) << "every frame given is in the file";
    EXPECT_EQ(MovieReader(dir / "own.mp4").declaredFrameCount(), samples);

    ASSERT_EQ(runProgram({requireProgram("ffmpeg", "ffmpeg").string(), "-v", "error", "-f", "lavfi", "-i",
                          "color=red:s=32x32:r=10", "-frames:v", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                          (dir / "other.mkv").string()})
                  .exitCode,
              0);
    EXPECT_EQ(MovieReader(dir / "other.mkv").declaredFrameCount(), 0);
}

// The pictures a player shows, as ffprobe counts them by decoding, with even and uneven frame
// times.
TEST(MovieProbe, ShownFramesAreTheOnesADecoderReads) {
    const fs::path dir = makeTempDir("shown");
    std::vector<ProcessedFrame> uneven;
    for (int i = 0; i < 16; ++i) {
        const double delay = 0.1 + 0.037 * (i % 5) + (i == 9 ? 0.4 : 0.0);
        uneven.push_back({solidBGRA(64, 48, {uint8_t(i * 15), uint8_t(255 - i * 15), 90, 255}), delay, {}});
    }
    ASSERT_TRUE(VideoEncoder::encode(sevenFrames(), 10, {}, dir / "even.mp4"));
    ASSERT_TRUE(VideoEncoder::encode(uneven, 24, {}, dir / "uneven.mp4"));
    for (const char* name : {"even.mp4", "uneven.mp4"}) {
        SCOPED_TRACE(name);
        const RunResult probed = runProgram({requireProgram("ffprobe", "ffmpeg").string(), "-v", "error",
                                             "-count_frames", "-select_streams", "v:0", "-show_entries",
                                             "stream=nb_read_frames", "-of", "csv=p=0", (dir / name).string()});
        ASSERT_EQ(probed.exitCode, 0) << probed.err;
        MovieReader reader(dir / name);
        EXPECT_EQ(reader.countShownFrames(), std::stoll(probed.out));
        EXPECT_FALSE(reader.next()) << "the reader is at its end";
    }
}

} // namespace MOVLARK_UNITY_ID
} // namespace movlark::test
