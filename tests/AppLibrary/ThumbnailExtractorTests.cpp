#include "Library/ThumbnailExtractor.hpp"

#include "Decoding/MovieReader.hpp"
#include "Decoding/VideoDecoderError.hpp"
#include "Library/HoverFrameDecoder.hpp"
#include "LibraryTestFiles.hpp"
#include "Platform/ImageCodec.hpp"
#include "support/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace movlark::test {
namespace MOVLARK_UNITY_ID {

constexpr const char* kEntry = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

std::filesystem::path writePNG(const std::filesystem::path& file, int width, int height) {
    EXPECT_TRUE(ImageCodec::writePNG(Image::transparent(width, height), file));
    return file;
}

// A movie stored landscape, 64 × 32, blue on its left half and red on its right, whose track
// carries a display matrix of a quarter turn (ffmpeg writes the "rotate" tag as one when copying).
std::filesystem::path writeTurnedMovie(const std::filesystem::path& file) {
    const auto ffmpeg = requireProgram("ffmpeg", "ffmpeg");
    const auto stored = file.parent_path() / "stored.mp4";
    const RunResult made = runProgram({ffmpeg.string(), "-v", "error", "-f", "lavfi", "-i",
                                       "color=red:s=64x32:r=10,drawbox=x=0:y=0:w=32:h=32:color=blue:t=fill",
                                       "-frames:v", "3", "-pix_fmt", "yuv420p", "-c:v", "libx264", stored.string()});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const RunResult turned = runProgram({ffmpeg.string(), "-v", "error", "-i", stored.string(), "-c", "copy",
                                         "-metadata:s:v:0", "rotate=90", file.string()});
    EXPECT_EQ(turned.exitCode, 0) << turned.err;
    return file;
}

TEST(ThumbnailExtractor, StillsFitTheMaximumSizeTimesThePixelRatioAndAreNeverEnlarged) {
    const auto folder = makeTempDir();
    struct Row {
        int width, height;
        double maxSize, ratio;
        int expectedWidth, expectedHeight;
    };
    for (const Row& row : {Row{800, 400, 160, 1, 160, 80}, Row{100, 50, 160, 1, 100, 50},
                           Row{400, 800, 160, 1, 80, 160}, Row{800, 400, 160, 2, 320, 160},
                           Row{1280, 720, 160, 1, 160, 90}}) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " at " +
                     std::to_string(row.maxSize) + "@" + std::to_string(row.ratio));
        const auto file = writePNG(folder / "still.png", row.width, row.height);
        const Image image = ThumbnailExtractor::extract(file, row.maxSize, row.ratio);
        ASSERT_TRUE(image);
        EXPECT_EQ(image.width(), row.expectedWidth);
        EXPECT_EQ(image.height(), row.expectedHeight);
    }
    const auto gif = writeLibraryGIF(folder / "anim.gif", 3, 64, 48);
    const Image first = ThumbnailExtractor::extract(gif, 32);
    EXPECT_EQ(first.width(), 32);
    EXPECT_EQ(first.height(), 24);
}

// Hovering a cell swaps its still for the animation: both must come out the same size, or the
// picture jumps. Sizes whose scaled width falls just short of a whole pixel show rounding apart
// from truncation.
TEST(ThumbnailExtractor, HoverFramesHaveTheStillsSize) {
    const auto folder = makeTempDir();
    struct Row {
        int width, height, maxSide;
    };
    for (const Row& row : {Row{337, 1000, 160}, Row{1000, 337, 160}, Row{500, 999, 100},
                           Row{64, 48, 160}}) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " in " +
                     std::to_string(row.maxSide));
        const auto gif = writeLibraryGIF(folder / "anim.gif", 2, row.width, row.height);
        const Image still = ThumbnailExtractor::extract(gif, row.maxSide);
        std::stop_source stop;
        const auto frames = HoverFrameDecoder::decode(gif, row.maxSide, stop.get_token());
        ASSERT_TRUE(still);
        ASSERT_TRUE(frames);
        EXPECT_EQ(frames->images.front().width(), still.width());
        EXPECT_EQ(frames->images.front().height(), still.height());
        EXPECT_LE(still.width(), row.maxSide);
        EXPECT_LE(still.height(), row.maxSide);
    }
}

TEST(ThumbnailExtractor, AMovieGivesItsFirstPictureUpright) {
    const auto folder = makeTempDir();
    const auto movie = writeTurnedMovie(folder / "turned.mp4");
    const Image image = ThumbnailExtractor::extract(movie, 160);
    ASSERT_TRUE(image);
    ASSERT_EQ(image.width(), 32);
    ASSERT_EQ(image.height(), 64);
    // ffmpeg's own player turns the picture the same way.
    const auto reference = folder / "reference.png";
    ASSERT_EQ(runProgram({requireProgram("ffmpeg", "ffmpeg").string(), "-v", "error", "-i", movie.string(),
                          "-frames:v", "1", reference.string()})
                  .exitCode,
              0);
    const Image upright = ImageCodec::readImage(reference);
    ASSERT_EQ(upright.width(), 32);
    ASSERT_EQ(upright.height(), 64);
    for (const auto& [x, y] : {std::pair{16, 8}, std::pair{16, 56}, std::pair{4, 32}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        const auto ours = image.pixelBGRA(x, y);
        const auto theirs = upright.pixelBGRA(x, y);
        for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(ours[channel], theirs[channel], 40);
    }
    EXPECT_NE(image.pixelBGRA(16, 8), image.pixelBGRA(16, 56)) << "the halves are above each other";

    MovieReader asStored(movie);
    EXPECT_EQ(asStored.naturalSize().width, 64) << "without the transform, pictures stay as stored";
    MovieReader turned(movie, false, true);
    EXPECT_EQ(turned.naturalSize().width, 32);
    EXPECT_EQ(turned.clockwiseQuarterTurns(), 3);
}

TEST(ThumbnailExtractor, TheCacheKeepsWhatItStoredFirst) {
    const auto folder = makeTempDir();
    const auto wide = writePNG(folder / "wide.png", 800, 400);
    const auto tall = writePNG(folder / "tall.png", 400, 800);
    Image first = ThumbnailExtractor::cached(kEntry, wide, 160);
    ASSERT_TRUE(first);
    const auto stored = ThumbnailExtractor::cachedPath(kEntry);
    EXPECT_EQ(stored, ThumbnailExtractor::cacheDirectory() / (std::string(kEntry) + ".png"));
    const Image onDisk = ImageCodec::readImage(stored);
    EXPECT_EQ(onDisk.width(), 160) << "the PNG holds the scaled still, not the full frame";
    EXPECT_EQ(onDisk.height(), 80);

    const Image again = ThumbnailExtractor::cached(kEntry, tall, 80);
    EXPECT_EQ(again.width(), 160);
    EXPECT_EQ(again.height(), 80);

    // A damaged PNG is made anew.
    writeTextFile(stored, "not a png");
    EXPECT_EQ(ThumbnailExtractor::cached(kEntry, tall, 80).width(), 40);
    EXPECT_EQ(ImageCodec::readImage(stored).height(), 80);

    ThumbnailExtractor::removeCached(kEntry);
    EXPECT_FALSE(std::filesystem::exists(stored));
    ThumbnailExtractor::removeCached(kEntry); // nothing there: nothing happens
}

TEST(ThumbnailExtractor, NeitherImageNorMovieGivesNothingAndCachesNothing) {
    const auto folder = makeTempDir();
    const auto junk = writeTextFile(folder / "junk.mp4", "this is not a movie");
    EXPECT_FALSE(ThumbnailExtractor::extract(junk, 160));
    EXPECT_FALSE(ThumbnailExtractor::cached(kEntry, junk, 160));
    EXPECT_FALSE(std::filesystem::exists(ThumbnailExtractor::cachedPath(kEntry)));
    EXPECT_FALSE(ThumbnailExtractor::extract(folder / "missing.gif", 160));
}

// A pipe, an endless device and a folder in the library give no thumbnail, at once: a pipe
// opened for reading would wait for a writer and hold a worker for good. (Should one still
// block, the test opens the pipe's other end so that the worker and the test can end.)
TEST(ThumbnailExtractor, WhatIsNoRegularFileGivesNothingAtOnce) {
    const auto folder = makeTempDir("no-files");
    ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "pipe.gif").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero.mp4");
    std::filesystem::create_directory(folder / "folder.gif");
    for (const char* name : {"pipe.mp4", "pipe.gif", "zero.mp4", "folder.gif"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = folder / name;
        std::future<bool> gaveNothing = std::async(std::launch::async, [&] {
            std::string movieError;
            try {
                MovieReader reader(path, false, true);
            } catch (const VideoDecoderError& error) {
                movieError = error.text();
            }
            return !ThumbnailExtractor::extract(path, 160) && !HoverFrameDecoder::decode(path, 160, {}) &&
                   movieError == "not a regular file";
        });
        if (gaveNothing.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting on " << name;
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        EXPECT_TRUE(gaveNothing.get());
    }
}

TEST(ThumbnailExtractor, IdsThatAreNotUUIDsNeverNameAFile) {
    const auto folder = makeTempDir();
    std::filesystem::create_directories(ThumbnailExtractor::cacheDirectory().parent_path());
    const auto victim = writeTextFile(ThumbnailExtractor::cacheDirectory().parent_path() / "victim.png", "keep");
    ThumbnailExtractor::removeCached("../victim");
    EXPECT_TRUE(std::filesystem::exists(victim));
    const auto wide = writePNG(folder / "wide.png", 800, 400);
    EXPECT_TRUE(ThumbnailExtractor::cached("../victim", wide, 160));
    EXPECT_EQ(readFileText(victim), "keep");
}

// Thumbnails show what the user recorded: their folder is the user's alone, made only to write a
// PNG in; a folder that cannot be made private means no cache, not a shared one.
TEST(ThumbnailExtractor, TheCacheFolderIsPrivateAndMadeOnlyWhenAThumbnailIsStored) {
    const auto folder = makeTempDir();
    const auto wide = writePNG(folder / "wide.png", 800, 400);
    const auto cache = ThumbnailExtractor::cacheDirectory();
    EXPECT_EQ(cache, std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "movlark" / "thumbnails");
    ThumbnailExtractor::cachedPath(kEntry);
    ThumbnailExtractor::removeCached(kEntry);
    EXPECT_FALSE(std::filesystem::exists(cache)) << "looking up or removing makes no folder";

    ASSERT_TRUE(ThumbnailExtractor::cached(kEntry, wide, 160));
    struct stat info {};
    ASSERT_EQ(::lstat(cache.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(ThumbnailExtractor::cachedPath(kEntry)));

    // A link in the folder's place, to a folder others could read: thumbnails are still made,
    // but none is written through the link.
    std::filesystem::remove_all(cache);
    const auto elsewhere = makeTempDir("elsewhere");
    std::filesystem::create_directory_symlink(elsewhere, cache);
    EXPECT_TRUE(ThumbnailExtractor::cached(kEntry, wide, 160));
    EXPECT_TRUE(fileNames(elsewhere).empty());
}

} // namespace
} // namespace movlark::test
