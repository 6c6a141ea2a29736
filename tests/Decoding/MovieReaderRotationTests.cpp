/*
 * Checks how a reader turns the pictures of a movie whose track carries a rotation. One small
 * movie is encoded once, then copied without re-encoding under three rotate tags, so the stored
 * pictures stay the same and just the metadata differs. For each copy the reader's turn count,
 * size and first picture are compared with fixed values, and the corners of that picture with a
 * PNG that ffmpeg makes from the same copy.
 */
#include "Decoding/MovieReader.hpp"

#include "Platform/ImageCodec.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

// A track's display rotation turns every picture upright, whichever quarter turn it states: the
// size swaps for the odd turns and each corner lands where ffmpeg's own player puts it.
TEST(MovieReader, TurnsPicturesUprightForEveryQuarterTurn) {
    const auto ffmpeg = requireProgram("ffmpeg", "ffmpeg").string();
    const auto folder = makeTempDir();
    // Stored landscape, 64 × 32: a different colour in three corners, so any wrong turn shows.
    const auto stored = folder / "stored.mp4";
    const RunResult made = runProgram(
        {ffmpeg, "-v", "error", "-f", "lavfi", "-i",
         "color=red:s=64x32:r=10,drawbox=x=0:y=0:w=16:h=16:color=blue:t=fill,"
         "drawbox=x=48:y=16:w=16:h=16:color=lime:t=fill,drawbox=x=48:y=0:w=16:h=16:color=white:t=fill",
         "-frames:v", "2", "-pix_fmt", "yuv420p", "-c:v", "libx264", stored.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const struct {
        const char* rotate;
        int width, height;
        // Clockwise quarter turns are (360 - rotate) / 90 here: "90" gives 270 / 90 = 3, "270"
        // gives 1. Both of these end up 32 × 64, so the size alone can't tell them apart; the turn
        // count and the corner colours do.
        int turns;
    } rows[] = {{"90", 32, 64, 3}, {"180", 64, 32, 2}, {"270", 32, 64, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("rotate ") + row.rotate);
        const auto movie = folder / (std::string("turned") + row.rotate + ".mp4");
        const RunResult turned = runProgram({ffmpeg, "-v", "error", "-i", stored.string(), "-c", "copy",
                                             "-metadata:s:v:0", std::string("rotate=") + row.rotate, movie.string()});
        ASSERT_EQ(turned.exitCode, 0) << turned.err;

        MovieReader reader(movie, false, true);
        EXPECT_EQ(reader.clockwiseQuarterTurns(), row.turns);
        EXPECT_EQ(reader.naturalSize().width, row.width);
        EXPECT_EQ(reader.naturalSize().height, row.height);
        auto sample = reader.next();
        ASSERT_TRUE(sample);
        // This points into sample, and image below refers into it in turn, so sample has to stay
        // alive and unchanged until the corners are compared.
        const auto* picture = std::get_if<MovieReader::Picture>(&*sample);
        ASSERT_NE(picture, nullptr);
        const Image& image = picture->image;
        ASSERT_TRUE(image);
        ASSERT_EQ(image.width(), row.width);
        ASSERT_EQ(image.height(), row.height);

        const auto reference = folder / (std::string("reference") + row.rotate + ".png");
        const RunResult shown =
            runProgram({ffmpeg, "-v", "error", "-i", movie.string(), "-frames:v", "1", reference.string()});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        const Image upright = ImageCodec::readImage(reference);
        ASSERT_EQ(upright.width(), row.width);
        ASSERT_EQ(upright.height(), row.height);
        // Mirrors the offset 4 from the far edges: a width of 32 gives 27, a height of 64 gives
        // 59. Every probe so lies well inside its 16 pixel square, away from the edges that chroma
        // subsampling and compression blur.
        const int right = row.width - 5, bottom = row.height - 5;
        for (const auto& [x, y] : {std::pair{4, 4}, std::pair{right, 4}, std::pair{4, bottom}, std::pair{right, bottom}}) {
            SCOPED_TRACE("corner " + std::to_string(x) + "," + std::to_string(y));
            const auto ours = image.pixelBGRA(x, y);
            const auto theirs = upright.pixelBGRA(x, y);
            // Blue, green and red only. The two sides convert YUV to RGB separately, so a
            // difference of up to 40 passes, while a wrong corner colour is off by far more.
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(ours[channel], theirs[channel], 40);
        }
    }
}

} // namespace
} // namespace movlark::test
